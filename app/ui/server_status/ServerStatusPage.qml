import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velto

// The health of the VPN's directions from the status feed: a summary of the whole network and
// a card per group. Fetched on opening and on request only.
NavigatedPage {
    id: page
    required property AppContext context
    destination: Navigator.ServerStatus

    ServerStatusController { id: c; context: page.context }
    actions: AppBarButton {
        icon.source: "qrc:/Velto/assets/icons/refresh.svg"
        tip: S.t("refresh", S.language)
        onClicked: c.refresh()
    }

    VeltoLoader { anchors.centerIn: parent; size: 84; visible: c.phase === ServerStatusController.Loading }
    ColumnLayout {
        objectName: "statusFailed"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        visible: c.phase === ServerStatusController.Failed
        spacing: 16
        Icon { symbol: "cloud_off"; size: 40; color: Theme.secondaryText; Layout.alignment: Qt.AlignHCenter; Accessible.name: S.t("status_failed", S.language) }
        VeltoLabel {
            text: S.t("status_failed", S.language)
            font: Theme.bodyMedium
            color: Theme.secondaryText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
            Accessible.name: text
        }
        VeltoButton {
            variant: VeltoButton.Outlined
            symbol: "refresh"
            text: S.t("refresh", S.language)
            Layout.alignment: Qt.AlignHCenter
            onClicked: c.refresh()
        }
    }

    Flickable {
        id: flick
        objectName: "statusList"
        anchors.fill: parent
        visible: c.phase === ServerStatusController.Ready
        contentHeight: content.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        ColumnLayout {
            id: content
            width: Math.min(flick.width - 32, 760)
            x: (flick.width - width) / 2
            y: 16
            spacing: 12

            Rectangle {
                objectName: "statusSummary"
                readonly property color stateColour: Theme.tone(c.stateTone, Theme.mainText)
                Layout.fillWidth: true
                implicitHeight: summary.implicitHeight + 32
                radius: 16
                color: Qt.rgba(Theme.surface.r, Theme.surface.g, Theme.surface.b, 0.9)
                border.color: Qt.rgba(stateColour.r, stateColour.g, stateColour.b, 0.65)
                RowLayout {
                    id: summary
                    anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 16 }
                    spacing: 14
                    Rectangle { width: 14; height: 14; radius: 7; color: parent.parent.stateColour; Layout.alignment: Qt.AlignTop; Layout.topMargin: 4 }
                    ColumnLayout {
                        spacing: 2
                        Layout.fillWidth: true
                        VeltoLabel { objectName: "headline"; text: c.headline; font: Theme.titleMedium; color: Theme.mainText; wrapMode: Text.Wrap; Layout.fillWidth: true; Accessible.name: text }
                        VeltoLabel { text: c.detailLine; font: Theme.bodyMedium; color: Theme.secondaryText; wrapMode: Text.Wrap; Layout.fillWidth: true; Accessible.name: text }
                        VeltoLabel { visible: text !== ""; text: c.updatedLine; font: Theme.bodySmall; color: Theme.mutedText; Layout.fillWidth: true; Accessible.name: text }
                    }
                }
            }

            Repeater {
                model: c.groups
                Rectangle {
                    objectName: "statusGroup"
                    Layout.fillWidth: true
                    implicitHeight: group.implicitHeight + 24
                    radius: 16
                    color: Qt.rgba(Theme.surface.r, Theme.surface.g, Theme.surface.b, 0.88)
                    border.color: Theme.outline
                    ColumnLayout {
                        id: group
                        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
                        spacing: 6
                        VeltoLabel {
                            text: modelData.title
                            font: Theme.titleMedium
                            color: Theme.lightAccent
                            Layout.leftMargin: 4
                            Accessible.role: Accessible.Heading
                            Accessible.name: text
                        }
                        Repeater {
                            model: modelData.items
                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 12
                                Rectangle { width: 10; height: 10; radius: 5; color: Theme.tone(modelData.tone, Theme.mutedText); Layout.leftMargin: 4 }
                                ColumnLayout {
                                    spacing: 0
                                    Layout.fillWidth: true
                                    VeltoLabel {
                                        text: modelData.name
                                        font: Theme.bodyMedium
                                        color: Theme.mainText
                                        maximumLineCount: 2
                                        wrapMode: Text.Wrap
                                        elide: Text.ElideRight
                                        Layout.fillWidth: true
                                        Accessible.name: text
                                    }
                                    VeltoLabel { text: modelData.health; font: Theme.bodySmall; color: Theme.secondaryText; Accessible.name: text }
                                }
                                ColumnLayout {
                                    spacing: 0
                                    visible: modelData.latency !== "" || modelData.uptime !== ""
                                    VeltoLabel { visible: text !== ""; text: modelData.latency; font: Theme.bodySmall; color: Theme.secondaryText; Layout.alignment: Qt.AlignRight; Accessible.name: text }
                                    VeltoLabel { visible: text !== ""; text: modelData.uptime; font: Theme.labelSmall; color: Theme.mutedText; Layout.alignment: Qt.AlignRight; Accessible.name: text }
                                }
                            }
                        }
                    }
                }
            }
            VeltoLabel {
                text: S.t("status_probe_hint", S.language)
                font: Theme.bodySmall
                color: Theme.mutedText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
                Accessible.name: text
            }
            VeltoButton {
                variant: VeltoButton.Text
                symbol: "open"
                text: S.t("status_details", S.language)
                Layout.alignment: Qt.AlignHCenter
                onClicked: c.openDetails()
            }
        }
    }
}
