import QtQuick
import QtQuick.Controls
import Velto

// A Material 3 chip: a small rounded-rectangle choice, filled in the secondary tone when selected.
AbstractButton {
    id: chip
    property bool selected: false
    implicitHeight: 32
    implicitWidth: label.implicitWidth + 32
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.checked: selected
    Accessible.onPressAction: clicked()
    background: Rectangle {
        radius: 8
        color: chip.selected ? Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, 0.35)
             : chip.hovered ? Qt.rgba(Theme.mainText.r, Theme.mainText.g, Theme.mainText.b, 0.06) : "transparent"
        border.width: chip.selected ? 0 : 1
        border.color: Theme.outline
    }
    contentItem: VeltoText {
        id: label
        text: chip.text
        font: Theme.labelLarge
        color: Theme.mainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
