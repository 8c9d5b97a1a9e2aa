import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velto

// Whether the internet answers through the tunnel, and what to do when it does not.
ColumnLayout {
    id: line
    required property ConnectionHero c
    spacing: 6
    VeltoLabel {
        visible: text !== ""
        text: line.c.probeText
        color: Theme.tone(line.c.probeTone, Theme.secondaryText)
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        Layout.fillWidth: true
        Accessible.name: text
        Accessible.description: "probe"
    }
    VeltoButton {
        visible: line.c.switchLabel !== ""
        text: line.c.switchLabel
        // As wide as its label, and no wider than the line: a long name is elided.
        Layout.alignment: Qt.AlignHCenter
        Layout.fillWidth: true
        Layout.maximumWidth: implicitWidth
        onClicked: line.c.applySuggestion()
    }
    VeltoButton {
        visible: line.c.showCheck
        variant: VeltoButton.Text
        text: S.t("probe_check", S.language)
        Layout.alignment: Qt.AlignHCenter
        onClicked: line.c.checkConnection()
    }
}
