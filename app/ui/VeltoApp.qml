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

    Material.theme: Material.Dark
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.background: Theme.pageBackground
    Material.foreground: Theme.mainText

    function openScreen(name, title, closed) {
        pages.push(placeholder, { title: title, closed: closed })
    }

    Loader {
        id: page
        anchors.fill: parent
        sourceComponent: root.starting ? loading : (root.appState.loggedIn ? home : login)
    }
    Component {
        id: loading
        Item {
            VeltoLoader { anchors.fill: parent; fullscreen: true; size: 96 }
            Label {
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
    Component { id: login; LoginScreen { context: root.context } }
    Component {
        id: home
        HomeScreen {
            context: root.context
            onOpenScreen: (name, title, closed) => root.openScreen(name, title, closed)
        }
    }
    Component {
        id: placeholder
        PlaceholderPage {
            property var closed: null
            onBack: { pages.pop(); if (closed) closed() }
        }
    }
    StackView {
        id: pages
        anchors.fill: parent
        visible: depth > 0
    }
}
