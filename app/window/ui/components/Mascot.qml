import QtQuick
import Velto

// The floating mascot; decoration, hidden from screen readers.
Item {
    id: mascot
    property real size: 150
    property real lift: 0
    implicitWidth: size * 1.6
    implicitHeight: size * 1.6
    Accessible.ignored: true

    SequentialAnimation on lift {
        loops: Animation.Infinite
        running: !Motion.reduced
        // ease-in-out: the cubic (0.42, 0, 0.58, 1)
        NumberAnimation { from: 0; to: 1; duration: 3200; easing.type: Easing.Bezier; easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1] }
        NumberAnimation { from: 1; to: 0; duration: 3200; easing.type: Easing.Bezier; easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1] }
    }
    Item {
        width: parent.implicitWidth; height: parent.implicitHeight
        anchors.centerIn: parent
        transform: Translate { y: -6 * mascot.lift }
        Glow { anchors.fill: parent; color: Theme.primary; centreOpacity: 0.38 }
        Image {
            anchors.centerIn: parent
            width: mascot.size; height: mascot.size
            source: "qrc:/Velto/assets/brand/mascot.svg"
            sourceSize: Qt.size(width, height)
        }
    }
}
