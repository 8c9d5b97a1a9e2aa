import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velto

// Every location; changeable only while disconnected.
TabPage {
    id: tab
    required property HomeController c
    readonly property var iconOfKind: ({ "auto": "bolt", "country": "globe", "whitelist": "signal", "awg": "shield" })

    Rectangle {
        visible: tab.c.locations.length > 0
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
                model: tab.c.locations
                ItemDelegate {
                    width: list.width
                    enabled: tab.c.locationsEnabled
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.title
                    Accessible.description: "location"
                    Accessible.onPressAction: clicked()
                    onClicked: tab.c.selectLocation(index)
                    contentItem: RowLayout {
                        spacing: 14
                        CountryFlag { visible: modelData.flag !== ""; code: modelData.flag; size: 26 }
                        Icon { visible: modelData.flag === ""; symbol: tab.iconOfKind[modelData.kind]; size: 26; color: Theme.primary }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label { text: modelData.title; font: Theme.bodyLarge; color: Theme.mainText; elide: Text.ElideRight; Layout.fillWidth: true }
                            Label { visible: text !== ""; text: modelData.description; font: Theme.bodyMedium; color: Theme.secondaryText; elide: Text.ElideRight; Layout.fillWidth: true }
                        }
                        Icon { visible: modelData.current; symbol: "check"; size: 22; color: Theme.success }
                    }
                }
            }
        }
    }
}
