import QtQuick
import QtQuick.Controls
import Velto

// One tab of the bottom bar or the rail: icon over label, the selection behind the icon.
AbstractButton {
    id: choice
    property string iconName
    property bool selected
    implicitHeight: 64
    Accessible.role: Accessible.PageTab
    Accessible.name: text
    Accessible.checked: selected
    Accessible.onPressAction: clicked()
    contentItem: Column {
        spacing: 4
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 56; height: 30; radius: 15
            color: choice.selected ? Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, 0.35) : "transparent"
            Icon { anchors.centerIn: parent; symbol: choice.iconName; size: 22; color: choice.selected ? Theme.mainText : Theme.secondaryText }
        }
        VeltoLabel {
            anchors.horizontalCenter: parent.horizontalCenter
            text: choice.text
            font.pixelSize: 12
            color: choice.selected ? Theme.mainText : Theme.secondaryText
        }
    }
}
