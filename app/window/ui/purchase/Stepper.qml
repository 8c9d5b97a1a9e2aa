import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velto

// A label, a minus button, the value and a plus button; a button that cannot act is disabled.
RowLayout {
    id: stepper
    property string label
    property string value
    property bool canDown
    property bool canUp
    signal down()
    signal up()
    spacing: 8
    VeltoLabel { text: stepper.label; font: Theme.bodyLarge; color: Theme.mainText; wrapMode: Text.Wrap; Layout.fillWidth: true }
    ToolButton {
        objectName: "stepDown"
        icon.source: "qrc:/Velto/assets/icons/minus.svg"
        icon.color: Theme.primary
        enabled: stepper.canDown
        Accessible.name: stepper.label + " −"
        Accessible.onPressAction: clicked()
        onClicked: stepper.down()
    }
    VeltoLabel { text: stepper.value; font: Theme.titleMedium; color: Theme.mainText; Accessible.name: stepper.label + " " + text }
    ToolButton {
        objectName: "stepUp"
        icon.source: "qrc:/Velto/assets/icons/plus.svg"
        icon.color: Theme.primary
        enabled: stepper.canUp
        Accessible.name: stepper.label + " +"
        Accessible.onPressAction: clicked()
        onClicked: stepper.up()
    }
}
