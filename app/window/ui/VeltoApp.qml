import QtQuick
import Velto

// The root. Its first frame needs Qt Quick alone: the splash, the mascot while the app starts.
// The shell (the screens, the pages above them and their style) is made once that frame is on
// screen, or at once where no one waits for a first frame (shellWanted).
Item {
    id: root
    property AppContext context: null
    // Set when the app cannot start (its secure storage is unavailable, say).
    property string failure: ""
    property bool shellWanted: true

    Loader {
        id: shell
        objectName: "shell"
        anchors.fill: parent
        active: root.shellWanted
        source: "AppShell.qml"
        onLoaded: item.context = Qt.binding(() => root.context)
    }
    // Gone once the app has started: its mascot would otherwise go on moving unseen.
    Loader {
        anchors.fill: parent
        active: !shell.item || shell.item.starting
        sourceComponent: Item {
            objectName: "splash"
            VeltoLoader { anchors.fill: parent; fullscreen: true; size: 96 }
            // Made only for a failure: a text would wait for the fonts.
            Loader {
                anchors { bottom: parent.bottom; bottomMargin: 48; horizontalCenter: parent.horizontalCenter }
                width: parent.width - 48
                active: root.failure !== ""
                sourceComponent: VeltoText {
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: root.failure
                    color: Theme.warning
                    font: Theme.bodyLarge
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
    }
}
