import QtQuick
import QtQuick.Layouts
import Velto

// A section of a page: rounded, a thin border, inner padding; its content stacks in a column.
Rectangle {
    id: card
    default property alias content: column.data
    property real padding: 16
    color: Theme.surface
    radius: 12
    border.width: 1
    border.color: Theme.outline
    implicitHeight: column.implicitHeight + 2 * padding
    ColumnLayout {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: card.padding }
        spacing: 8
    }
}
