import QtQuick
import QtQuick.Controls.impl

// One of the app's vector icons, in a colour.
IconImage {
    property string symbol
    property real size: 24
    source: symbol ? "qrc:/Velto/assets/icons/" + symbol + ".svg" : ""
    sourceSize: Qt.size(size, size)
    width: size
    height: size
}
