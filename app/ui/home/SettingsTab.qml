import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velto

// The way to the account and the invitation.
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
    ItemDelegate {
        Layout.fillWidth: true
        Accessible.role: Accessible.Button
        Accessible.name: S.t("account", S.language)
        Accessible.onPressAction: clicked()
        onClicked: tab.navigator.open(Navigator.Account)
        contentItem: RowLayout {
            spacing: 14
            Icon { symbol: "person"; size: 24; color: Theme.primary }
            Label { text: S.t("account", S.language); font: Theme.bodyLarge; color: Theme.mainText; Layout.fillWidth: true }
            Icon { symbol: "chevron"; size: 20; color: Theme.secondaryText }
        }
    }
}
