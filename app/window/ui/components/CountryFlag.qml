import QtQuick
import Velto

// A country's flag picture; without one, its emoji (the emoji font draws it, or the letters).
Item {
    id: flag
    property string code
    property real size: 22
    readonly property string picture: Flags.picture(code)
    implicitWidth: size
    implicitHeight: size
    Image {
        id: image
        anchors.fill: parent
        source: flag.picture
        visible: status === Image.Ready
        sourceSize: Qt.size(flag.size * 2, flag.size * 2)
        fillMode: Image.PreserveAspectFit
        smooth: true
    }
    VeltoText {
        anchors.centerIn: parent
        visible: !image.visible
        text: Flags.emoji(flag.code)
        font.pixelSize: 0.8 * flag.size
    }
}
