import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velto

// The health of the VPN's directions from the status feed: a summary of the whole network and
// a card per group. Fetched on opening and on request only.
NavigatedPage {
    id: page
    required property AppContext context
    destination: "server_status"

    ServerStatusController { id: controller; context: page.context }
    actions: AppBarButton {
        icon.source: "qrc:/Velto/assets/icons/refresh.svg"
        tip: S.t("refresh", S.language)
        onClicked: controller.refresh()
    }

    // The loading and the failed views are made only in their phase: the page's first frame
    // makes neither twice over.
    Loader {
        anchors.centerIn: parent
        active: controller.phase === ServerStatusController.Loading
        sourceComponent: Component { VeltoLoader { size: 84 } }
    }
    Loader {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        active: controller.phase === ServerStatusController.Failed
        sourceComponent: failedView
    }
    Component {
        id: failedView
        ColumnLayout {
            objectName: "statusFailed"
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
                onClicked: controller.refresh()
            }
        }
    }

    // One row per group title and per direction, built as they scroll into view; each row draws
    // its part of its group's card.
    ListView {
        id: list
        objectName: "statusList"
        readonly property real cardWidth: Math.min(width - 32, 760)
        readonly property real cardX: (width - cardWidth) / 2
        anchors.fill: parent
        visible: controller.phase === ServerStatusController.Ready
        model: controller.rows
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        header: Item {
            width: list.width
            height: summaryCard.height + 28
            Rectangle {
                id: summaryCard
                objectName: "statusSummary"
                readonly property color stateColour: Theme.tone(controller.stateTone, Theme.mainText)
                x: list.cardX
                y: 16
                width: list.cardWidth
                height: summary.implicitHeight + 32
                radius: 16
                color: Qt.rgba(Theme.surface.r, Theme.surface.g, Theme.surface.b, 0.9)
                border.color: Qt.rgba(stateColour.r, stateColour.g, stateColour.b, 0.65)
                RowLayout {
                    id: summary
                    anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 16 }
                    spacing: 14
                    Rectangle { width: 14; height: 14; radius: 7; color: summaryCard.stateColour; Layout.alignment: Qt.AlignTop; Layout.topMargin: 4 }
                    ColumnLayout {
                        spacing: 2
                        Layout.fillWidth: true
                        VeltoText { objectName: "headline"; text: controller.headline; font: Theme.titleMedium; color: Theme.mainText; wrapMode: Text.Wrap; Layout.fillWidth: true; Accessible.name: text }
                        VeltoText { text: controller.detailLine; font: Theme.bodyMedium; color: Theme.secondaryText; wrapMode: Text.Wrap; Layout.fillWidth: true; Accessible.name: text }
                        VeltoText { visible: text !== ""; text: controller.updatedLine; font: Theme.bodySmall; color: Theme.mutedText; Layout.fillWidth: true; Accessible.name: text }
                    }
                }
            }
        }

        delegate: Item {
            id: row
            required property var modelData
            readonly property bool isTitle: modelData.kind === "title"
            readonly property bool isLast: modelData.last === true
            // Inside the card: 12 above the title, 6 between rows, 12 below the last; 12 between cards.
            readonly property real cardPart: content.implicitHeight + (isTitle ? 18 : isLast ? 12 : 6)
            width: ListView.view.width
            height: cardPart + (isLast ? 12 : 0)

            Item {
                x: list.cardX
                width: list.cardWidth
                height: row.cardPart
                clip: true
                // The whole card's outline, cut to this row: only the group's first and last rows
                // show its rounded ends.
                Rectangle {
                    readonly property real above: row.isTitle ? 0 : 20
                    y: -above
                    width: parent.width
                    height: parent.height + above + (row.isLast ? 0 : 20)
                    radius: 16
                    color: Qt.rgba(Theme.surface.r, Theme.surface.g, Theme.surface.b, 0.88)
                    border.color: Theme.outline
                }
            }
            // One kind of row for both, the parts of the other kind hidden: cheaper to make than a
            // loader per row.
            Item {
                id: content
                x: list.cardX + 12
                y: row.isTitle ? 12 : 0
                width: list.cardWidth - 24
                readonly property real figuresWidth: latency.text !== "" || uptime.text !== ""
                                                     ? Math.max(latency.implicitWidth, uptime.implicitWidth) + 12 : 0
                implicitHeight: row.isTitle ? title.implicitHeight
                                            : Math.max(name.implicitHeight + health.implicitHeight,
                                                       latency.implicitHeight + uptime.implicitHeight)
                VeltoText {
                    id: title
                    visible: row.isTitle
                    leftPadding: 4
                    text: row.isTitle ? row.modelData.title : ""
                    font: Theme.titleMedium
                    color: Theme.lightAccent
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Rectangle {
                    x: 4
                    anchors.verticalCenter: parent.verticalCenter
                    visible: !row.isTitle
                    width: 10; height: 10; radius: 5
                    color: row.isTitle ? Theme.mutedText : Theme.tone(row.modelData.tone, Theme.mutedText)
                }
                // The name and its health on the left, the latency and uptime on the right, each
                // pair centred on the row.
                VeltoText {
                    id: name
                    x: 26
                    y: (content.height - height - health.height) / 2
                    visible: !row.isTitle
                    width: parent.width - x - content.figuresWidth
                    text: row.modelData.name ?? ""
                    font: Theme.bodyMedium
                    color: Theme.mainText
                    maximumLineCount: 2
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                    Accessible.name: text
                }
                VeltoText {
                    id: health
                    x: 26
                    anchors.top: name.bottom
                    visible: !row.isTitle
                    text: row.modelData.health ?? ""
                    font: Theme.bodySmall
                    color: Theme.secondaryText
                    Accessible.name: text
                }
                VeltoText {
                    id: latency
                    anchors.right: parent.right
                    y: (content.height - (text !== "" ? height : 0) - (uptime.text !== "" ? uptime.height : 0)) / 2
                    visible: !row.isTitle && text !== ""
                    text: row.modelData.latency ?? ""
                    font: Theme.bodySmall
                    color: Theme.secondaryText
                    Accessible.name: text
                }
                VeltoText {
                    id: uptime
                    anchors.right: parent.right
                    y: latency.y + (latency.text !== "" ? latency.height : 0)
                    visible: !row.isTitle && text !== ""
                    text: row.modelData.uptime ?? ""
                    font: Theme.labelSmall
                    color: Theme.mutedText
                    Accessible.name: text
                }
            }
        }

        footer: Item {
            width: list.width
            height: closing.implicitHeight + 32
            ColumnLayout {
                id: closing
                x: list.cardX
                width: list.cardWidth
                spacing: 12
                VeltoText {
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
                    onClicked: controller.openDetails()
                }
            }
        }
    }
}
