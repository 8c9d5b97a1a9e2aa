import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velto

// What a page shows in place of its content until its answer is there: the loader while it
// is awaited, then the refusal's text, if any, in the middle, with a button to ask again.
Item {
    id: load
    property bool loading: false
    property string failure: ""
    readonly property bool ready: !loading && failure === ""
    signal retry()
    anchors.fill: parent

    // Made only while it shows: its animation runs for as long as it exists.
    Loader {
        anchors.centerIn: parent
        active: load.loading
        sourceComponent: Component { VeltoLoader { size: 84 } }
    }
    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        visible: !load.loading && load.failure !== ""
        spacing: 16
        VeltoLabel {
            objectName: "loadFailure"
            text: load.failure
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font: Theme.bodyMedium
            color: Theme.secondaryText
            Layout.fillWidth: true
            Accessible.name: text
        }
        VeltoButton {
            objectName: "loadRetry"
            variant: VeltoButton.Outlined
            symbol: "refresh"
            text: S.t("refresh", S.language)
            Layout.alignment: Qt.AlignHCenter
            onClicked: load.retry()
        }
    }
}
