import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velto

// Every location; changeable only while disconnected.
TabPage {
    id: tab
    required property AppContext context

    LocationsModel { id: locations; state: tab.context.state }
    readonly property var iconOfKind: ({ "auto": "bolt", "country": "globe", "whitelist": "signal", "awg": "shield" })

    Rectangle {
        visible: locations.count > 0
        Layout.fillWidth: true
        implicitHeight: list.implicitHeight + 8
        color: Theme.surface
        radius: 12
        border.color: Theme.outline
        border.width: 1
        Column {
            id: list
            anchors { left: parent.left; right: parent.right; top: parent.top; topMargin: 4 }
            Repeater {
                model: locations
                ItemDelegate {
                    objectName: "location"
                    width: list.width
                    enabled: locations.selectable
                    Accessible.role: Accessible.Button
                    Accessible.name: model.title
                    Accessible.description: "location"
                    Accessible.onPressAction: clicked()
                    onClicked: locations.select(index)
                    contentItem: RowLayout {
                        spacing: 14
                        // Disabled rows look it: Material's disabled content, at 38 %.
                        opacity: enabled ? 1 : 0.38
                        CountryFlag { visible: model.flag !== ""; code: model.flag; size: 26 }
                        Icon { visible: model.flag === ""; symbol: tab.iconOfKind[model.kind]; size: 26; color: Theme.primary }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label { text: model.title; font: Theme.bodyLarge; color: Theme.mainText; elide: Text.ElideRight; Layout.fillWidth: true }
                            Label { visible: text !== ""; text: model.description; font: Theme.bodyMedium; color: Theme.secondaryText; elide: Text.ElideRight; Layout.fillWidth: true }
                        }
                        Icon { visible: model.current; symbol: "check"; size: 22; color: Theme.success }
                    }
                }
            }
        }
    }
}
