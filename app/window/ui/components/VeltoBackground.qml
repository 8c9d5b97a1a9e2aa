import QtQuick
import QtQuick.Shapes
import Velto

// The branded background: a dark violet fall with a glow from the top-right corner.
Rectangle {
    id: background
    gradient: Gradient {
        GradientStop { position: 0; color: Theme.backgroundTop }
        GradientStop { position: 1; color: Theme.pageBackground }
    }
    clip: true
    Shape {
        anchors.fill: parent
        ShapePath {
            strokeColor: "transparent"
            strokeWidth: 0
            fillGradient: RadialGradient {
                // Alignment (0.9, -1): near the top-right corner; radius 1.1 of the shorter side.
                centerX: background.width * 0.95; centerY: 0
                focalX: centerX; focalY: centerY
                centerRadius: 1.1 * Math.min(background.width, background.height)
                GradientStop { position: 0; color: Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, 0.28) }
                GradientStop { position: 1; color: "transparent" }
            }
            startX: 0; startY: 0
            PathLine { x: background.width; y: 0 }
            PathLine { x: background.width; y: background.height }
            PathLine { x: 0; y: background.height }
            PathLine { x: 0; y: 0 }
        }
    }
}
