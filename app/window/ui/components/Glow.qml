import QtQuick
import QtQuick.Shapes

// A round glow: the colour at centreOpacity in the middle, fading out at the edge.
Shape {
    id: glow
    property color color
    property real centreOpacity: 0.4
    implicitWidth: 100
    implicitHeight: 100
    layer.enabled: false
    ShapePath {
        strokeColor: "transparent"
        strokeWidth: 0
        fillGradient: RadialGradient {
            centerX: glow.width / 2; centerY: glow.height / 2; centerRadius: glow.width / 2
            focalX: glow.width / 2; focalY: glow.height / 2
            GradientStop { position: 0; color: Qt.rgba(glow.color.r, glow.color.g, glow.color.b, glow.centreOpacity) }
            GradientStop { position: 1; color: Qt.rgba(glow.color.r, glow.color.g, glow.color.b, 0) }
        }
        startX: 0; startY: 0
        PathLine { x: glow.width; y: 0 }
        PathLine { x: glow.width; y: glow.height }
        PathLine { x: 0; y: glow.height }
        PathLine { x: 0; y: 0 }
    }
}
