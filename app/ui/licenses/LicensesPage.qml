import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velto

// Every third-party component the app ships, with its licence.
NavigatedPage {
    id: page
    destination: Navigator.Licenses

    ListView {
        id: list
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12
        clip: true
        model: LicensesModel {}
        ScrollBar.vertical: ScrollBar {}
        delegate: Card {
            width: Math.min(list.width, 560)
            x: (list.width - width) / 2
            Label { text: model.packages; textFormat: Text.PlainText; font: Theme.titleMedium; color: Theme.mainText; wrapMode: Text.Wrap; Layout.fillWidth: true }
            Label {
                text: model.text
                textFormat: Text.PlainText
                font: Theme.bodyMedium
                color: Theme.secondaryText
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
    }
}
