import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velto

// The home tab: mascot, connect button, status, the location and the subscription.
TabPage {
    id: tab
    required property HomeController c
    signal openScreen(string name, string title)

    Mascot { size: 150; Layout.alignment: Qt.AlignHCenter }
    ConnectButton {
        objectName: "connectButton"
        Layout.alignment: Qt.AlignHCenter
        connected: tab.c.connected
        busy: tab.c.busy
        label: tab.c.buttonLabel
        onClicked: tab.c.toggle()
    }
    Item { height: 8 }
    RowLayout {
        Layout.alignment: Qt.AlignHCenter
        spacing: 8
        Rectangle { visible: tab.c.connected; width: 10; height: 10; radius: 5; color: Theme.success }
        Label {
            text: tab.c.statusText
            font.family: Theme.titleMedium.family
            font.weight: Theme.titleMedium.weight
            font.pixelSize: 18
            color: tab.c.statusColor
            Accessible.name: text
            Accessible.description: "status"
        }
    }
    Label {
        visible: tab.c.showClock
        text: tab.c.clockText
        font.family: Theme.bodyMedium.family
        font.pixelSize: 16
        color: Theme.secondaryText
        Layout.alignment: Qt.AlignHCenter
        Accessible.name: text
        Accessible.description: "clock"
    }
    ProbeLine { visible: tab.c.connected; c: tab.c; Layout.fillWidth: true }
    Label {
        visible: tab.c.offline
        text: S.t("offline", S.language)
        color: Theme.warning
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        Layout.fillWidth: true
        Accessible.name: text
    }
    CountryCard {
        visible: tab.c.hasLocation
        name: tab.c.locationName
        flag: tab.c.locationFlag
        Layout.fillWidth: true
        onClicked: tab.c.selectedTab = 1
    }
    SubscriptionCard {
        c: tab.c
        Layout.fillWidth: true
        onOpenScreen: (name, title) => tab.openScreen(name, title)
    }
    Label {
        visible: tab.c.errorText !== ""
        text: tab.c.errorText
        font: Theme.bodyMedium
        color: Theme.secondaryText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        Layout.fillWidth: true
        Accessible.name: text
        Accessible.description: "error"
    }
}
