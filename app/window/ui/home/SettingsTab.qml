import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velto

// The way to the account and the invitation; the tray and the desktop notifications; on Linux,
// what AmneziaWG does without velto-netd and its kill switch; the diagnostics for support.
TabPage {
    id: tab
    required property HomeController controller
    required property Navigator navigator

    VeltoButton {
        visible: tab.controller.hasReferral
        variant: VeltoButton.Outlined
        text: S.t("invite", S.language)
        symbol: "gift"
        Layout.fillWidth: true
        onClicked: tab.navigator.open("referral")
    }
    ListRow {
        Layout.fillWidth: true
        symbol: "person"
        title: S.t("account", S.language)
        onClicked: tab.navigator.open("account")
    }
    ListRow {
        objectName: "copyDiagnostics"
        Layout.fillWidth: true
        symbol: "copy"
        title: S.t("diagnostics_copy", S.language)
        subtitle: S.t("diagnostics_hint", S.language)
        trailing: ""
        onClicked: tab.controller.copyDiagnostics()
    }
    VeltoLabel {
        text: S.t("desktop_section", S.language)
        font: Theme.titleMedium
        color: Theme.mainText
        Accessible.role: Accessible.Heading
        Accessible.name: text
        Layout.topMargin: 12
        Layout.fillWidth: true
    }
    SwitchRow {
        icon: "desktop"
        title: S.t("close_to_tray", S.language)
        subtitle: S.t("close_to_tray_hint", S.language)
        checked: tab.controller.closeToTray
        onToggled: value => tab.controller.setDesktopSwitch(HomeController.CloseToTray, value)
        Layout.fillWidth: true
    }
    SwitchRow {
        icon: "cloud_off"
        title: S.t("notify_drop", S.language)
        checked: tab.controller.notifyDrop
        onToggled: value => tab.controller.setDesktopSwitch(HomeController.NotifyDrop, value)
        Layout.fillWidth: true
    }
    SwitchRow {
        icon: "signal"
        title: S.t("notify_suggestion", S.language)
        checked: tab.controller.notifySuggestion
        onToggled: value => tab.controller.setDesktopSwitch(HomeController.NotifySuggestion, value)
        Layout.fillWidth: true
    }
    SwitchRow {
        icon: "update"
        title: S.t("notify_ending", S.language)
        checked: tab.controller.notifyEnding
        onToggled: value => tab.controller.setDesktopSwitch(HomeController.NotifyEnding, value)
        Layout.fillWidth: true
    }
    VeltoLabel {
        visible: tab.controller.hasSystemWideMode
        text: S.t("system_wide_section", S.language)
        font: Theme.titleMedium
        color: Theme.mainText
        Accessible.role: Accessible.Heading
        Accessible.name: text
        Layout.topMargin: 12
        Layout.fillWidth: true
    }
    SwitchRow {
        objectName: "socksFallback"
        visible: tab.controller.hasSystemWideMode
        icon: "shield"
        title: S.t("socks_fallback", S.language)
        subtitle: tab.controller.socksFallbackHint
        checked: tab.controller.socksFallback
        onToggled: value => tab.controller.setDesktopSwitch(HomeController.SocksFallback, value)
        Layout.fillWidth: true
    }
    SwitchRow {
        objectName: "killSwitch"
        visible: tab.controller.hasSystemWideMode
        icon: "block"
        title: S.t("kill_switch", S.language)
        subtitle: S.t("kill_switch_hint", S.language)
        checked: tab.controller.killSwitch
        onToggled: value => tab.controller.setDesktopSwitch(HomeController.KillSwitch, value)
        Layout.fillWidth: true
    }
    SwitchRow {
        objectName: "allowLan"
        visible: tab.controller.hasSystemWideMode
        enabled: tab.controller.killSwitch
        icon: "devices"
        title: S.t("allow_lan", S.language)
        subtitle: S.t("allow_lan_hint", S.language)
        checked: tab.controller.allowLan
        onToggled: value => tab.controller.setDesktopSwitch(HomeController.AllowLan, value)
        Layout.fillWidth: true
    }
}
