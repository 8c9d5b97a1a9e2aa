import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A tab's page: a scrolling column at most 560 wide, centred at the top.
Flickable {
    id: page
    default property alias content: column.data
    contentHeight: column.implicitHeight + 48
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}
    ColumnLayout {
        id: column
        width: Math.min(page.width - 32, 560)
        x: (page.width - width) / 2
        y: 16
        spacing: 12
    }
}
