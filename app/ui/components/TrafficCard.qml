import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velto

// The traffic used of the plan's limit, coloured as the limit nears.
ColumnLayout {
    id: block
    required property HomeController c
    spacing: 6
    RowLayout {
        Layout.fillWidth: true
        Label { text: S.t("traffic_title", S.language); font: Theme.bodyMedium; color: Theme.secondaryText; Layout.fillWidth: true }
        BusyIndicator { visible: block.c.trafficLoading; running: visible; implicitWidth: 20; implicitHeight: 20 }
        ToolButton {
            visible: !block.c.trafficLoading
            icon.source: "qrc:/Velto/assets/icons/refresh.svg"
            icon.width: 18; icon.height: 18
            implicitWidth: 36; implicitHeight: 36
            ToolTip.text: S.t("traffic_refresh", S.language)
            ToolTip.visible: hovered
            Accessible.name: S.t("traffic_refresh", S.language)
            Accessible.onPressAction: clicked()
            onClicked: block.c.refreshTraffic()
        }
    }
    Label {
        visible: block.c.trafficUnlimited
        text: S.t("traffic_unlimited", S.language)
        color: Theme.mainText
        Accessible.name: text
    }
    Label {
        visible: !block.c.trafficUnlimited
        text: block.c.usageText
        color: block.c.trafficColor
        Accessible.name: text
        Accessible.description: "traffic_usage"
    }
    ProgressBar {
        visible: !block.c.trafficUnlimited
        value: block.c.progress
        Layout.fillWidth: true
        implicitHeight: 5
        Accessible.name: S.t("traffic_title", S.language)
        Accessible.description: block.c.progressValue
        background: Rectangle { radius: 2.5; color: Theme.outline }
        contentItem: Item {
            Rectangle { width: parent.width * block.c.progress; height: parent.height; radius: 2.5; color: block.c.trafficColor }
        }
    }
    Label {
        visible: !block.c.trafficUnlimited
        text: block.c.remainingText
        color: block.c.remainingColor
        Accessible.name: text
    }
}
