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

    // The tickets are still to come; the servers' state is here already.
    ListRow {
        objectName: "serverStatusRow"
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 16 }
        symbol: "signal"
        title: S.t("status_page", S.language)
        onClicked: page.navigator.open(Navigator.ServerStatus)
    }
}
