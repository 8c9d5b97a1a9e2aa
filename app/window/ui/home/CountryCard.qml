import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velto

// The current location; a tap leads to the list.
ItemDelegate {
    id: card
    property string name
    property string flag
    implicitHeight: 60
    Accessible.role: Accessible.Button
    Accessible.name: name
    Accessible.description: "location_card"
    Accessible.onPressAction: clicked()
    background: Rectangle {
        radius: 16
        color: Qt.rgba(Theme.surface.r, Theme.surface.g, Theme.surface.b, 0.85)
        border.color: Theme.outline
        border.width: 1
    }
    contentItem: RowLayout {
        spacing: 12
        CountryFlag { visible: card.flag !== ""; code: card.flag; size: 22 }
        Icon { visible: card.flag === ""; symbol: "globe"; size: 22; color: Theme.lightAccent }
        VeltoLabel { text: card.name; font: Theme.titleMedium; color: Theme.mainText; elide: Text.ElideRight; Layout.fillWidth: true }
        Icon { symbol: "chevron"; size: 20; color: Theme.secondaryText }
    }
}
