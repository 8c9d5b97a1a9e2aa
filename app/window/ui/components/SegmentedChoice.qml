import QtQuick
import QtQuick.Controls
import Velto

// Material 3 segmented buttons for one choice among a few: `model` is a list of
// {label, value}; choosing a segment emits chosen(value).
Item {
    id: choice
    property var model: []
    property var value
    signal chosen(var value)
    implicitWidth: row.implicitWidth
    implicitHeight: 40

    Row {
        id: row
        Repeater {
            model: choice.model
            AbstractButton {
                id: segment
                readonly property bool selected: modelData.value === choice.value
                readonly property bool first: index === 0
                readonly property bool last: index === choice.model.length - 1
                height: choice.height
                implicitWidth: Math.max(96, label.implicitWidth + 32)
                focusPolicy: Qt.StrongFocus
                Accessible.role: Accessible.RadioButton
                Accessible.name: modelData.label
                Accessible.checked: selected
                Accessible.onPressAction: clicked()
                onClicked: if (!selected) choice.chosen(modelData.value)
                background: Item {
                    visible: segment.selected || segment.hovered || segment.visualFocus
                    readonly property color fill: segment.selected ? Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, 0.35)
                                                                   : Qt.rgba(Theme.mainText.r, Theme.mainText.g, Theme.mainText.b, 0.08)
                    // Round where the group ends, square where it meets its neighbour.
                    Rectangle { anchors.fill: parent; radius: segment.first || segment.last ? height / 2 : 0; color: parent.fill }
                    Rectangle {
                        visible: segment.first !== segment.last && (segment.first || segment.last)
                        width: parent.width / 2; height: parent.height
                        x: segment.first ? parent.width / 2 : 0
                        color: parent.fill
                    }
                }
                contentItem: VeltoText {
                    id: label
                    text: modelData.label
                    font: Theme.labelLarge
                    color: Theme.mainText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                Rectangle { visible: !segment.last; anchors.right: parent.right; width: 1; height: parent.height; color: Theme.outline }
            }
        }
    }
    Rectangle { anchors.fill: row; radius: height / 2; color: "transparent"; border.color: Theme.outline }
}
