import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velto

// What a signed-in user sees: four tabs under an app bar; a bottom bar when narrow, a
// navigation rail when wide.
Page {
    id: screen
    required property AppContext context
    Accessible.name: "Velto VPN"
    required property Navigator navigator
    readonly property bool wide: controller.isWide(width)
    readonly property var tabs: [
        { icon: "home", key: "nav_home" }, { icon: "globe", key: "nav_locations" },
        { icon: "sliders", key: "nav_modes" }, { icon: "gear", key: "nav_settings" }
    ]

    HomeController {
        id: controller
        context: screen.context
        onNotice: text => snack.show(text)
    }
    background: VeltoBackground {}

    header: ToolBar {
        implicitHeight: 56
        background: Item {}
        VeltoLabel {
            // Centred, unless that would run into the actions.
            x: Math.min((parent.width - width) / 2, actions.x - width - 8)
            anchors.verticalCenter: parent.verticalCenter
            text: "Velto VPN"
            font: Theme.appTitle
            color: Theme.mainText
        }
        Row {
            id: actions
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            AppBarButton { icon.source: "qrc:/Velto/assets/icons/person.svg"; tip: S.t("account", S.language); onClicked: screen.navigator.open("account") }
            AppBarButton { icon.source: "qrc:/Velto/assets/icons/help.svg"; tip: S.t("faq", S.language); onClicked: screen.navigator.open("faq") }
            AppBarButton { icon.source: "qrc:/Velto/assets/icons/refresh.svg"; tip: S.t("refresh", S.language); onClicked: controller.refresh() }
            AppBarButton {
                icon.source: "qrc:/Velto/assets/icons/headset.svg"
                tip: controller.supportTooltip
                onClicked: screen.navigator.open("support")
                Rectangle {
                    visible: controller.supportUnread
                    width: 9; height: 9; radius: 4.5
                    color: Theme.success
                    x: parent.width - 14; y: 8
                }
            }
        }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0
        Column {
            objectName: "rail"
            visible: screen.wide
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: 88
            topPadding: 12
            spacing: 8
            Repeater {
                model: screen.tabs
                TabChoice {
                    width: 88
                    iconName: modelData.icon
                    text: S.t(modelData.key, S.language)
                    selected: controller.selectedTab === index
                    onClicked: controller.selectedTab = index
                }
            }
        }
        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: controller.selectedTab
            HomeTab {
                context: screen.context
                navigator: screen.navigator
                onShowTab: index => controller.selectedTab = index
                onNotice: text => snack.show(text)
            }
            LocationsTab { context: screen.context; shown: controller.selectedTab === 1 }
            ModesTab { controller: controller }
            SettingsTab { controller: controller; navigator: screen.navigator }
        }
    }

    footer: Rectangle {
        objectName: "bottomBar"
        visible: !screen.wide
        height: visible ? 72 : 0
        color: Theme.pageBackground
        Row {
            anchors.fill: parent
            Repeater {
                model: screen.tabs
                TabChoice {
                    width: parent.width / 4
                    height: 72
                    iconName: modelData.icon
                    text: S.t(modelData.key, S.language)
                    selected: controller.selectedTab === index
                    onClicked: controller.selectedTab = index
                }
            }
        }
    }

    Snack { id: snack }
}
