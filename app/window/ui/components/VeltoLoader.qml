import QtQuick
import Velto

// The only loading indicator: the mascot breathing in its glow.
Item {
    id: loader
    property bool fullscreen: false
    property real size: 84
    property real t: 0
    readonly property real theta: 2 * Math.PI * t
    implicitWidth: size * 1.5
    implicitHeight: size * 1.5
    Accessible.role: Accessible.Animation
    Accessible.name: "loading"

    Rectangle {
        anchors.fill: parent
        visible: loader.fullscreen
        color: Theme.pageBackground
    }
    NumberAnimation on t {
        from: 0; to: 1; duration: 2400; loops: Animation.Infinite
        // Unseen, it would keep the window drawing every frame.
        running: !Motion.reduced && loader.visible
        onStopped: loader.t = 0
    }
    Item {
        anchors.centerIn: parent
        width: loader.size; height: loader.size
        scale: 1 + 0.06 * Math.sin(loader.theta)
        rotation: 0.05 * Math.cos(loader.theta) * 180 / Math.PI
        Glow {
            anchors.centerIn: parent
            width: loader.size * 1.9; height: width
            color: Theme.primary
            centreOpacity: 0.3 + 0.1 * (Math.sin(loader.theta) + 1)
        }
        Image {
            anchors.fill: parent
            source: "qrc:/Velto/assets/brand/mascot.svg"
            sourceSize: Qt.size(width, height)
        }
    }
}
