import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import Velto

// The big round connect button with its glow, pulsing while connected.
AbstractButton {
    id: button
    property bool connected: false
    property bool busy: false
    property string label
    text: label
    property real pulse: 0
    readonly property real v: connected ? pulse : 0
    readonly property color accent: connected ? Theme.lightAccent : Theme.primary
    implicitWidth: 156
    implicitHeight: 156
    enabled: !busy
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.description: "connect_button"
    Accessible.onPressAction: clicked()

    SequentialAnimation on pulse {
        loops: Animation.Infinite
        running: button.connected && !Motion.reduced
        NumberAnimation { from: 0; to: 1; duration: 2200 }
        NumberAnimation { from: 1; to: 0; duration: 2200 }
    }

    background: Item {
        CircleShadow {
            anchors.centerIn: parent
            circleRadius: 78
            spread: 2 + 6 * button.v
            blur: 36 + 22 * button.v
            strength: 0.3 + 0.25 * button.v
            color: button.accent
        }
        Shape {
            anchors.fill: parent
            ShapePath {
                strokeColor: button.accent
                strokeWidth: 4
                fillGradient: RadialGradient {
                    centerX: 78; centerY: 78; centerRadius: 78; focalX: 78; focalY: 78
                    GradientStop { position: 0; color: "#2A1250" }
                    GradientStop { position: 1; color: "#12071F" }
                }
                startX: 78; startY: 2
                PathArc { x: 78; y: 154; radiusX: 76; radiusY: 76 }
                PathArc { x: 78; y: 2; radiusX: 76; radiusY: 76 }
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: Qt.rgba(Theme.mainText.r, Theme.mainText.g, Theme.mainText.b, 0.12)
            visible: button.visualFocus
        }
    }
    contentItem: Item {
        Spinner {
            objectName: "connectSpinner"
            anchors.centerIn: parent
            width: 44; height: 44
            stroke: 3
            color: Theme.lightAccent
            visible: button.busy
        }
        Icon {
            anchors.centerIn: parent
            visible: !button.busy
            symbol: "power"
            size: 70
            color: button.connected ? Theme.mainText : Theme.lightAccent
        }
    }
}
