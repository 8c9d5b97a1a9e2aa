import QtQuick
import QtQuick.Controls
import Velto

// What a page shows in place of its content until its answer is there: the loader while it
// is awaited, then the refusal's text, if any, in the middle.
Item {
    id: load
    property bool loading: false
    property string failure: ""
    readonly property bool ready: !loading && failure === ""
    anchors.fill: parent

    // Made only while it shows: its animation runs for as long as it exists.
    Loader {
        anchors.centerIn: parent
        active: load.loading
        sourceComponent: Component { VeltoLoader { size: 84 } }
    }
    VeltoLabel {
        objectName: "loadFailure"
        anchors.centerIn: parent
        width: parent.width - 48
        visible: !load.loading && load.failure !== ""
        text: load.failure
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        font: Theme.bodyMedium
        color: Theme.secondaryText
        Accessible.name: text
    }
}
