import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velto

// When the VPN starts by itself and whether it blocks ads.
TabPage {
    id: tab
    required property HomeController controller

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: intro.implicitHeight + 32
        radius: 18
        color: Qt.rgba(Theme.surface.r, Theme.surface.g, Theme.surface.b, 0.82)
        border.color: Theme.outline
        RowLayout {
            id: intro
            anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 16 }
            spacing: 12
            Mascot { size: 56 }
            ColumnLayout {
                Layout.fillWidth: true
                VeltoLabel { text: S.t("modes_intro_title", S.language); font: Theme.titleMedium; color: Theme.mainText; wrapMode: Text.Wrap; Layout.fillWidth: true }
                VeltoLabel { text: S.t("modes_intro_hint", S.language); color: Theme.secondaryText; wrapMode: Text.Wrap; Layout.fillWidth: true }
            }
        }
    }
    SwitchRow {
        icon: "power"
        title: S.t("autoconnect", S.language)
        checked: tab.controller.autoConnect
        onToggled: value => tab.controller.setAutoConnect(value)
        Layout.fillWidth: true
    }
    SwitchRow {
        icon: "block"
        title: S.t("adblock", S.language)
        subtitle: S.t("adblock_hint", S.language)
        checked: tab.controller.adblock
        onToggled: value => tab.controller.setAdblock(value)
        Layout.fillWidth: true
    }
}
