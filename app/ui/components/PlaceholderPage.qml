import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velto

// Stands in for a screen that is still to come.
Page {
    id: page
    signal back()
    background: Rectangle { color: Theme.pageBackground }
    header: ToolBar {
        background: Rectangle { color: Theme.pageBackground }
        RowLayout {
            anchors.fill: parent
            ToolButton {
                icon.source: "qrc:/Velto/assets/icons/back.svg"
                Accessible.name: S.t("back", S.language)
                Accessible.onPressAction: clicked()
                onClicked: page.back()
            }
            Label { text: page.title; font: Theme.titleMedium; color: Theme.mainText; Layout.fillWidth: true }
        }
    }
    Label {
        anchors.centerIn: parent
        text: page.title
        color: Theme.secondaryText
    }
}
