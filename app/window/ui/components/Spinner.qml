import QtQuick
import QtQuick.Shapes
import Velto

// Material's circular progress: an arc that turns and breathes, in the colour its place names.
Item {
    id: spinner
    property color color: Theme.primary
    property real stroke: 4
    property bool running: visible
    implicitWidth: 48
    implicitHeight: 48
    Accessible.role: Accessible.Animation

    Shape {
        id: arc
        anchors.fill: parent
        property real sweep: 90
        ShapePath {
            strokeColor: spinner.color
            strokeWidth: spinner.stroke
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: spinner.width / 2
                centerY: spinner.height / 2
                radiusX: (spinner.width - spinner.stroke) / 2
                radiusY: (spinner.height - spinner.stroke) / 2
                startAngle: -90
                sweepAngle: arc.sweep
            }
        }
        RotationAnimator on rotation {
            from: 0; to: 360; duration: 1400
            loops: Animation.Infinite
            running: spinner.running
        }
        SequentialAnimation on sweep {
            loops: Animation.Infinite
            running: spinner.running
            NumberAnimation { from: 30; to: 270; duration: 700; easing.type: Easing.InOutCubic }
            NumberAnimation { from: 270; to: 30; duration: 700; easing.type: Easing.InOutCubic }
        }
    }
}
