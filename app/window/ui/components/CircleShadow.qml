import QtQuick
import QtQuick.Shapes

// The blurred shadow of a circle, as Material casts one: a disc `spread` wider than the circle,
// blurred by `blur`, at `strength` where it is solid. Its light falls outside the circle.
Shape {
    id: shadow
    property real circleRadius: 78
    property real spread: 0
    property real blur: 0
    property real strength: 1
    property color color

    // The blur is a Gaussian with this deviation; its edge is the normal curve's integral.
    readonly property real sigma: blur * 0.57735 + 0.5
    readonly property real edge: circleRadius + spread
    readonly property real reach: edge + 3 * sigma
    function stop(distance) { return Math.max(0, Math.min(1, distance / reach)) }
    function tint(level) { return Qt.rgba(color.r, color.g, color.b, strength * level) }

    width: 2 * reach
    height: 2 * reach
    ShapePath {
        strokeColor: "transparent"
        strokeWidth: 0
        fillGradient: RadialGradient {
            centerX: shadow.reach; centerY: shadow.reach; centerRadius: shadow.reach
            focalX: shadow.reach; focalY: shadow.reach
            GradientStop { position: 0; color: shadow.tint(1) }
            GradientStop { position: shadow.stop(shadow.edge - 2 * shadow.sigma); color: shadow.tint(0.977) }
            GradientStop { position: shadow.stop(shadow.edge - shadow.sigma); color: shadow.tint(0.841) }
            GradientStop { position: shadow.stop(shadow.edge); color: shadow.tint(0.5) }
            GradientStop { position: shadow.stop(shadow.edge + shadow.sigma); color: shadow.tint(0.159) }
            GradientStop { position: shadow.stop(shadow.edge + 2 * shadow.sigma); color: shadow.tint(0.023) }
            GradientStop { position: 1; color: shadow.tint(0) }
        }
        startX: 0; startY: 0
        PathLine { x: shadow.width; y: 0 }
        PathLine { x: shadow.width; y: shadow.height }
        PathLine { x: 0; y: shadow.height }
        PathLine { x: 0; y: 0 }
    }
}
