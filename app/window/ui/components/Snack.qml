import QtQuick
import QtQuick.Controls
import Velto

// A short message at the bottom that goes away by itself.
Popup {
    id: snack
    property alias text: label.text
    property real gapBelow: 24
    function show(message) { label.text = message; open(); timer.restart() }
    x: (parent.width - width) / 2
    y: parent.height - height - gapBelow
    width: Math.min(parent.width - 32, 480)
    padding: 14
    closePolicy: Popup.CloseOnPressOutside
    background: Rectangle { color: Theme.selectedSurface; radius: 8; border.color: Theme.outline }
    VeltoLabel { id: label; width: parent.width; wrapMode: Text.Wrap; color: Theme.mainText; Accessible.name: text }
    Timer { id: timer; interval: 4000; onTriggered: snack.close() }
}
