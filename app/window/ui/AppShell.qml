import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velto

// Everything of the root but its first frame: the login or the home screen once the app has
// started, the pages and sheets opened from there above it, and the Material style they are
// drawn in. While the app starts it shows nothing: the root's splash is on screen.
Item {
    id: root
    property AppContext context: null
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
        onOpenRequested: name => appNavigator.isSheet(name) ? root.openSheet(name) : root.openPage(name)
        // A stack view keeps its last page on pop(): the first page above home is cleared.
        onBackRequested: pages.depth > 1 ? pages.pop() : pages.clear()
    }

    // Each page and sheet (the navigator's table says which file) is compiled when it is first
    // opened, not while the app starts.
    property var components: ({})
    function componentOf(file) {
        if (!components[file]) {
            components[file] = Qt.createComponent(file)
            if (components[file].status === Component.Error) console.error(components[file].errorString())
        }
        return components[file]
    }
    function propertiesFor(name) {
        const properties = { destination: name, navigator: appNavigator }
        if (appNavigator.readsAccount(name)) properties.context = root.context
        return properties
    }
    // What a page or sheet leaves behind: its notice and the top-up it asks for.
    function follow(item) {
        if (item.notice) item.notice.connect(text => sheetNotices.show(text))
        if (item.topUpNeeded) item.topUpNeeded.connect((amount, afterText) => sheetTopUp.open(amount, afterText))
    }
    function openPage(name) {
        const item = pages.push(root.componentOf(appNavigator.fileOf(name)), root.propertiesFor(name))
        if (item) root.follow(item)
    }
    // A sheet lives while it is open.
    function openSheet(name) {
        const sheet = root.componentOf(appNavigator.fileOf(name)).createObject(root, root.propertiesFor(name))
        if (!sheet) return
        root.follow(sheet)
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
        // Login and home are compiled once the splash is on screen (AppMain starts that), not before.
        readonly property string wanted: root.starting ? "" : (root.appState.loggedIn ? "home" : "login")
        onWantedChanged: {
            if (wanted === "") {
                source = ""
            } else if (wanted === "home") {
                setSource("home/HomeScreen.qml", { objectName: "home", context: root.context, navigator: appNavigator })
            } else {
                setSource("login/LoginScreen.qml", { objectName: "login", context: root.context })
            }
        }
    }
    Snack {
        id: sheetNotices
        // Over home it keeps clear of the tab bar.
        gapBelow: 24 + (pages.depth === 0 && page.item && page.item.footer ? page.item.footer.height : 0)
    }
    // The top-up a sheet asked for, made on the first such ask.
    Loader {
        id: sheetTopUp
        function open(amount, afterText) {
            if (!item) setSource("topup/TopUpFlow.qml", { context: root.context })
            item.open(amount, afterText)
        }
        Connections {
            target: sheetTopUp.item
            function onNotice(text) { sheetNotices.show(text) }
        }
    }
    StackView {
        id: pages
        objectName: "pages"
        anchors.fill: parent
        visible: depth > 0
    }
}
