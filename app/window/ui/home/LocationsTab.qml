import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velto

// Every location with its latency; changeable only while disconnected.
TabPage {
    id: tab
    required property AppContext context
    // Whether the tab is the one in view: latency is measured only then.
    property bool shown: false

    LocationsModel { id: locations; context: tab.context; active: tab.shown }
    readonly property var iconOfKind: ({ "auto": "bolt", "country": "globe", "whitelist": "signal", "awg": "shield" })

    ChoiceChip {
        visible: locations.count > 1
        objectName: "sortByLatency"
        text: S.t("latency_sort", S.language)
        selected: locations.sortByLatency
        onClicked: locations.sortByLatency = !locations.sortByLatency
    }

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
            // The location with the lowest figure, one tap away.
            ItemDelegate {
                objectName: "fastest"
                visible: locations.hasFastest
                width: list.width
                enabled: locations.selectable
                Accessible.role: Accessible.Button
                Accessible.name: S.t("latency_fastest", S.language) + ": " + locations.fastestTitle
                Accessible.description: "fastest"
                Accessible.onPressAction: clicked()
                onClicked: locations.selectFastest()
                contentItem: RowLayout {
                    spacing: 14
                    opacity: enabled ? 1 : 0.38
                    Icon { symbol: "bolt"; size: 26; color: Theme.primary }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        VeltoLabel { text: S.t("latency_fastest", S.language); font: Theme.bodyLarge; color: Theme.mainText; elide: Text.ElideRight; Layout.fillWidth: true }
                        // The flag sits in the label's padding: a flag that appears later does not wait for a relayout.
                        VeltoLabel {
                            text: locations.fastestTitle
                            leftPadding: locations.fastestFlag !== "" ? 22 : 0
                            font: Theme.bodyMedium
                            color: Theme.secondaryText
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                            CountryFlag { visible: locations.fastestFlag !== ""; code: locations.fastestFlag; size: 16; anchors.verticalCenter: parent.verticalCenter }
                        }
                    }
                    VeltoLabel { text: locations.fastestLatency; font: Theme.bodyMedium; color: Theme.tone(locations.fastestTone, Theme.mainText) }
                }
            }
            Rectangle { visible: locations.hasFastest; width: list.width - 32; x: 16; height: 1; color: Theme.outline }
            Repeater {
                model: locations
                ItemDelegate {
                    objectName: "location"
                    width: list.width
                    enabled: locations.selectable
                    Accessible.role: Accessible.Button
                    Accessible.name: model.latency === "" ? model.title : model.title + ", " + model.latency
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
                            VeltoLabel { text: model.title; font: Theme.bodyLarge; color: Theme.mainText; elide: Text.ElideRight; Layout.fillWidth: true }
                            VeltoLabel { visible: text !== ""; text: model.description; font: Theme.bodyMedium; color: Theme.secondaryText; elide: Text.ElideRight; Layout.fillWidth: true }
                        }
                        VeltoLabel {
                            objectName: "latency"
                            visible: text !== ""
                            text: model.latency
                            font: Theme.bodyMedium
                            color: Theme.tone(model.latencyTone, Theme.mainText)
                        }
                        Icon { visible: model.current; symbol: "check"; size: 22; color: Theme.success }
                    }
                }
            }
        }
    }
}
