import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velto

// The traffic used of the plan's limit, coloured as the limit nears.
ColumnLayout {
    id: block
    required property AppState appState
    signal notice(string text)
    visible: traffic.shown

    TrafficCardModel { id: traffic; state: block.appState; onNotice: text => block.notice(text) }
    spacing: 6
    RowLayout {
        Layout.fillWidth: true
        VeltoLabel { text: S.t("traffic_title", S.language); font: Theme.bodyMedium; color: Theme.secondaryText; Layout.fillWidth: true }
        Spinner { visible: traffic.loading; implicitWidth: 20; implicitHeight: 20; stroke: 2 }
        ToolButton {
            visible: !traffic.loading
            icon.source: "qrc:/Velto/assets/icons/refresh.svg"
            icon.width: 18; icon.height: 18
            implicitWidth: 36; implicitHeight: 36
            ToolTip.text: S.t("traffic_refresh", S.language)
            ToolTip.visible: hovered
            Accessible.name: S.t("traffic_refresh", S.language)
            Accessible.onPressAction: clicked()
            onClicked: traffic.refresh()
        }
    }
    VeltoLabel {
        visible: traffic.unlimited
        text: S.t("traffic_unlimited", S.language)
        color: Theme.mainText
        Accessible.name: text
    }
    VeltoLabel {
        visible: !traffic.unlimited
        text: traffic.usageText
        color: Theme.tone(traffic.tone, Theme.primary)
        Accessible.name: text
        Accessible.description: "traffic_usage"
    }
    ProgressBar {
        visible: !traffic.unlimited
        value: traffic.progress
        Layout.fillWidth: true
        implicitHeight: 5
        Accessible.name: S.t("traffic_title", S.language)
        Accessible.description: traffic.progressValue
        background: Rectangle { radius: 2.5; color: Theme.outline }
        contentItem: Item {
            Rectangle { width: parent.width * traffic.progress; height: parent.height; radius: 2.5; color: Theme.tone(traffic.tone, Theme.primary) }
        }
    }
    VeltoLabel {
        visible: !traffic.unlimited
        text: traffic.remainingText
        color: Theme.tone(traffic.remainingTone, Theme.secondaryText)
        Accessible.name: text
    }
}
