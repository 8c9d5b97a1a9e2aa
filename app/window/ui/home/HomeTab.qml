import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velto

// The home tab: mascot, connect button, status, the location and the subscription.
TabPage {
    id: tab
    required property AppContext context
    required property Navigator navigator
    // Asks the home screen to show another tab.
    signal showTab(int index)
    signal notice(string text)

    ConnectionHero { id: hero; state: tab.context.state }

    Mascot { size: 150; Layout.alignment: Qt.AlignHCenter }
    ConnectButton {
        objectName: "connectButton"
        Layout.alignment: Qt.AlignHCenter
        connected: hero.connected
        busy: hero.busy
        label: hero.buttonLabel
        onClicked: hero.toggle()
    }
    Item { height: 8 }
    RowLayout {
        Layout.alignment: Qt.AlignHCenter
        spacing: 8
        Rectangle { visible: hero.connected; width: 10; height: 10; radius: 5; color: Theme.success }
        VeltoLabel {
            text: hero.statusText
            font: Theme.statusTitle
            color: Theme.tone(hero.statusTone, Theme.mainText)
            Accessible.name: text
            Accessible.description: "status"
        }
    }
    Card {
        objectName: "blockedBanner"
        visible: hero.internetBlocked
        border.color: Theme.warning
        Layout.fillWidth: true
        RowLayout {
            spacing: 12
            Layout.fillWidth: true
            Icon { symbol: "block"; size: 24; color: Theme.warning }
            VeltoLabel {
                text: hero.blockedText
                font: Theme.bodyLarge
                color: Theme.warning
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                Accessible.name: text
                Accessible.description: "blocked"
            }
        }
        VeltoButton {
            objectName: "unblockButton"
            variant: VeltoButton.Tonal
            text: S.t("unblock_disconnect", S.language)
            Layout.alignment: Qt.AlignHCenter
            onClicked: hero.unblock()
        }
    }
    VeltoLabel {
        visible: text !== ""
        text: hero.modeText
        color: Theme.tone(hero.modeTone, Theme.secondaryText)
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        Layout.fillWidth: true
        Accessible.name: text
        Accessible.description: "mode"
    }
    TabularText {
        objectName: "clock"
        visible: hero.showClock
        text: hero.clockText
        Layout.alignment: Qt.AlignHCenter
        Accessible.description: "clock"
    }
    ProbeLine { visible: hero.connected; connection: hero; Layout.fillWidth: true }
    VeltoLabel {
        visible: hero.offline
        text: S.t("offline", S.language)
        color: Theme.warning
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        Layout.fillWidth: true
        Accessible.name: text
    }
    CountryCard {
        visible: hero.hasLocation
        name: hero.locationName
        flag: hero.locationFlag
        Layout.fillWidth: true
        onClicked: tab.showTab(1)
    }
    SubscriptionCard {
        appState: tab.context.state
        navigator: tab.navigator
        Layout.fillWidth: true
        onNotice: text => tab.notice(text)
    }
    VeltoLabel {
        visible: hero.errorText !== ""
        text: hero.errorText
        font: Theme.bodyMedium
        color: Theme.secondaryText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        Layout.fillWidth: true
        Accessible.name: text
        Accessible.description: "error"
    }
}
