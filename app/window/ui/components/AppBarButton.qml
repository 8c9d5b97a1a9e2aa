import QtQuick
import QtQuick.Controls
import Velto

// An icon button of the app bar, with its tooltip as its accessible name.
ToolButton {
    property string tip
    icon.color: Theme.mainText
    ToolTip.text: tip
    ToolTip.visible: hovered
    Accessible.name: tip
    Accessible.onPressAction: clicked()
}
