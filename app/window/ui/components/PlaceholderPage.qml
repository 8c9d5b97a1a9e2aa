import QtQuick
import QtQuick.Controls
import Velto

// Stands in for a page that is still to come.
NavigatedPage {
    id: page
    VeltoLabel {
        anchors.centerIn: parent
        text: page.title
        color: Theme.secondaryText
    }
}
