import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velto

// The root: the loader while the app starts, then the login or the home screen; screens
// opened from there stack above it.
Item {
    id: root
    property AppContext context: null
    // Set when the app cannot start (its secure storage is unavailable, say).
    property string failure: ""
    readonly property var appState: context ? context.state : null
    readonly property bool starting: !appState || appState.booting
    readonly property bool loggedIn: appState ? appState.loggedIn : false
    // Signed out (from a page or not): nothing of the account stays open above the login screen.
    onLoggedInChanged: if (!loggedIn) pages.clear()

    Material.theme: Material.Dark
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.background: Theme.pageBackground
    Material.foreground: Theme.mainText

    Navigator {
        id: appNavigator
        onOpenRequested: page => appNavigator.isSheet(page) ? root.openSheet(page)
                                                            : pages.push(root.pageFor(page), { destination: page })
        // A stack view keeps its last page on pop(): the first page above home is cleared.
        onBackRequested: pages.depth > 1 ? pages.pop() : pages.clear()
    }
    // The page of each name; one not built yet is the placeholder.
    function pageFor(page) {
        switch (page) {
        case Navigator.Account: return accountPage
        case Navigator.Purchase: return purchasePage
        case Navigator.Licenses: return licensesPage
        case Navigator.Support: return supportPage
        case Navigator.Devices: return devicesPage
        case Navigator.OtherDevice: return otherDevicePage
        case Navigator.Referral: return referralPage
        case Navigator.Faq: return faqPage
        case Navigator.ServerStatus: return serverStatusPage
        default: return placeholder
        }
    }

    // The sheet of each name; one not built yet is the placeholder. A sheet lives while it is open.
    function sheetFor(page) {
        switch (page) {
        case Navigator.Renewal: return renewalSheet
        default: return placeholderSheet
        }
    }
    function openSheet(page) {
        const sheet = root.sheetFor(page).createObject(root, { destination: page })
        sheet.closed.connect(sheet.destroy)
        // A sheet with something to load first shows itself once it is in.
        if (sheet.show) sheet.show()
        else sheet.open()
    }

    Loader {
        id: page
        // The runner watches it for the first screen (VELTO_FIRST_SCREEN_PNG).
        objectName: "screen"
        anchors.fill: parent
        // Under a page it cannot be seen: it is not drawn, except while a page slides in or out.
        visible: pages.depth === 0 || pages.busy
        sourceComponent: root.starting ? loading : (root.appState.loggedIn ? home : login)
    }
    Component {
        id: loading
        Item {
            objectName: "starting"
            VeltoLoader { anchors.fill: parent; fullscreen: true; size: 96 }
            VeltoLabel {
                anchors { bottom: parent.bottom; bottomMargin: 48; horizontalCenter: parent.horizontalCenter }
                width: parent.width - 48
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                visible: root.failure !== ""
                text: root.failure
                color: Theme.warning
                Accessible.name: text
            }
        }
    }
    Component { id: login; LoginScreen { objectName: "login"; context: root.context } }
    Component { id: home; HomeScreen { objectName: "home"; context: root.context; navigator: appNavigator } }
    Component { id: placeholder; PlaceholderPage { navigator: appNavigator } }
    Component { id: placeholderSheet; PlaceholderSheet { navigator: appNavigator } }
    Component {
        id: renewalSheet
        RenewalSheet {
            context: root.context
            navigator: appNavigator
            onNotice: text => sheetNotices.show(text)
            onTopUpNeeded: (amount, afterText) => sheetTopUp.open(amount, afterText)
        }
    }
    // What a sheet or page leaves behind once it has gone: its notice and the top-up it asked for.
    Snack {
        id: sheetNotices
        // Over home it keeps clear of the tab bar.
        gapBelow: 24 + (pages.depth === 0 && page.item && page.item.footer ? page.item.footer.height : 0)
    }
    TopUpFlow { id: sheetTopUp; context: root.context; onNotice: text => sheetNotices.show(text) }
    Component { id: supportPage; SupportPage { context: root.context; navigator: appNavigator } }
    Component { id: devicesPage; DevicesPage { context: root.context; navigator: appNavigator } }
    Component { id: otherDevicePage; OtherDevicePage { context: root.context; navigator: appNavigator } }
    Component { id: referralPage; ReferralPage { context: root.context; navigator: appNavigator } }
    Component { id: faqPage; FaqPage { context: root.context; navigator: appNavigator } }
    Component { id: serverStatusPage; ServerStatusPage { context: root.context; navigator: appNavigator } }
    Component { id: accountPage; AccountPage { context: root.context; navigator: appNavigator } }
    Component {
        id: purchasePage
        PurchasePage { context: root.context; navigator: appNavigator; onNotice: text => sheetNotices.show(text) }
    }
    Component { id: licensesPage; LicensesPage { navigator: appNavigator } }
    StackView {
        id: pages
        objectName: "pages"
        anchors.fill: parent
        visible: depth > 0
    }
}
