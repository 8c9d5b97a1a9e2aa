import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velto

// The way to the account and the invitation, and the diagnostics for support.
TabPage {
    id: tab
    required property HomeController c
    required property Navigator navigator

    VeltoButton {
        visible: tab.c.hasReferral
        variant: VeltoButton.Outlined
        text: S.t("invite", S.language)
        symbol: "gift"
        Layout.fillWidth: true
        onClicked: tab.navigator.open(Navigator.Referral)
    }
    ListRow {
        Layout.fillWidth: true
        symbol: "person"
        title: S.t("account", S.language)
        onClicked: tab.navigator.open(Navigator.Account)
    }
    ListRow {
        objectName: "copyDiagnostics"
        Layout.fillWidth: true
        symbol: "copy"
        title: S.t("diagnostics_copy", S.language)
        subtitle: S.t("diagnostics_hint", S.language)
        trailing: ""
        onClicked: tab.c.copyDiagnostics()
    }
}
