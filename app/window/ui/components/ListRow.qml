import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velto

// A row of a list: an icon, a title with an optional line under it, then a trailing item
// (a chevron by default when the row opens something). The whole row is one button.
ItemDelegate {
    id: row
    property string symbol
    property color symbolColor: Theme.primary
    property string title
    property string subtitle
    // "chevron", "open" (a page in the browser), or "" for none.
    property string trailing: "chevron"
    default property alias extra: trail.data
    padding: 12
    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.description: subtitle
    Accessible.onPressAction: clicked()
    background: Rectangle {
        radius: 12
        color: row.down ? Qt.rgba(Theme.mainText.r, Theme.mainText.g, Theme.mainText.b, 0.10)
             : row.hovered || row.visualFocus ? Qt.rgba(Theme.mainText.r, Theme.mainText.g, Theme.mainText.b, 0.06) : "transparent"
    }
    contentItem: RowLayout {
        spacing: 14
        opacity: row.enabled ? 1 : 0.38
        Icon { visible: row.symbol !== ""; symbol: row.symbol; size: 24; color: row.symbolColor }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            VeltoLabel { text: row.title; font: Theme.bodyLarge; color: Theme.mainText; wrapMode: Text.Wrap; Layout.fillWidth: true }
            VeltoLabel {
                visible: text !== ""
                text: row.subtitle
                font: Theme.bodyMedium
                color: Theme.secondaryText
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
        RowLayout { id: trail; spacing: 8 }
        Icon { visible: row.trailing !== ""; symbol: row.trailing; size: 20; color: Theme.secondaryText }
    }
}
