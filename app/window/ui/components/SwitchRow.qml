import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velto

// An icon, a title (and a hint) and a switch.
RowLayout {
    id: row
    property string icon
    property string title
    property string subtitle
    property bool checked
    signal toggled(bool value)
    spacing: 14
    opacity: enabled ? 1 : 0.38
    Icon { symbol: row.icon; size: 24; color: Theme.primary }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
        VeltoLabel { text: row.title; font: Theme.bodyLarge; color: Theme.mainText; wrapMode: Text.Wrap; Layout.fillWidth: true }
        VeltoLabel { visible: row.subtitle !== ""; text: row.subtitle; font: Theme.bodyMedium; color: Theme.secondaryText; wrapMode: Text.Wrap; Layout.fillWidth: true }
    }
    Switch {
        checked: row.checked
        onToggled: row.toggled(checked)
        Accessible.name: row.title
        Accessible.onPressAction: toggle()
    }
}
