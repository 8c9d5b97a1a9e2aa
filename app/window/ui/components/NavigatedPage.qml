import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velto

// A page opened by the navigator: its title from the page's name and a back button.
Page {
    id: page
    required property Navigator navigator
    property string destination
    // Icon buttons at the end of the app bar.
    property alias actions: actionRow.data
    title: S.t(navigator.titleKey(page.destination), S.language)
    Accessible.name: title
    background: Rectangle { color: Theme.pageBackground }
    header: ToolBar {
        background: Rectangle { color: Theme.pageBackground }
        RowLayout {
            anchors.fill: parent
            ToolButton {
                icon.source: "qrc:/Velto/assets/icons/back.svg"
                Accessible.name: S.t("back", S.language)
                Accessible.onPressAction: clicked()
                onClicked: page.navigator.back()
            }
            VeltoLabel { text: page.title; font: Theme.titleMedium; color: Theme.mainText; Layout.fillWidth: true }
            Row { id: actionRow }
        }
    }
}
