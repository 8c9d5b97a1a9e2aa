import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velto

// Every third-party component the app ships, with its licence.
NavigatedPage {
    id: page
    destination: "licenses"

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
            VeltoLabel { text: model.packagesKey ? S.t(model.packagesKey, S.language) : model.packages; font: Theme.titleMedium; color: Theme.mainText; wrapMode: Text.Wrap; Layout.fillWidth: true }
            VeltoLabel {
                text: model.text
                font: Theme.bodyMedium
                color: Theme.secondaryText
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
    }
}
