import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velto

// Whether the internet answers through the tunnel, and what to do when it does not.
ColumnLayout {
    id: line
    required property ConnectionHero c
    spacing: 6
    Label {
        visible: text !== ""
        text: line.c.probeText
        color: Theme.tone(line.c.probeTone, Theme.secondaryText)
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        Layout.fillWidth: true
        Accessible.name: text
        Accessible.description: "probe"
    }
    Button {
        visible: line.c.switchLabel !== ""
        text: line.c.switchLabel
        highlighted: true
        Layout.alignment: Qt.AlignHCenter
        Accessible.name: text
        Accessible.onPressAction: clicked()
        onClicked: line.c.applySuggestion()
    }
    Button {
        visible: line.c.showCheck
        text: S.t("probe_check", S.language)
        flat: true
        Layout.alignment: Qt.AlignHCenter
        Accessible.name: text
        Accessible.onPressAction: clicked()
        onClicked: line.c.checkConnection()
    }
}
