import QtQuick
import QtQuick.Controls
import Velto

// The support desk; replies seen here clear the home screen's badge.
NavigatedPage {
    id: page
    required property AppContext context
    destination: Navigator.Support

    SupportController { id: c; context: page.context }
    StackView.onRemoved: c.leave()

    Label {
        anchors.centerIn: parent
        text: page.title
        color: Theme.secondaryText
    }
}
