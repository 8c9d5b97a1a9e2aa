import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velto

// Whether the internet answers through the tunnel, and what to do when it does not.
ColumnLayout {
    id: line
    required property ConnectionHero connection
    spacing: 6
    VeltoLabel {
        visible: text !== ""
        text: line.connection.probeText
        color: Theme.tone(line.connection.probeTone, Theme.secondaryText)
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        Layout.fillWidth: true
        Accessible.name: text
        Accessible.description: "probe"
    }
    VeltoButton {
        visible: line.connection.switchLabel !== ""
        text: line.connection.switchLabel
        // As wide as its label, and no wider than the line: a long name is elided.
        Layout.alignment: Qt.AlignHCenter
        Layout.fillWidth: true
        Layout.maximumWidth: implicitWidth
        onClicked: line.connection.applySuggestion()
    }
    VeltoButton {
        visible: line.connection.showCheck
        variant: VeltoButton.Text
        text: S.t("probe_check", S.language)
        Layout.alignment: Qt.AlignHCenter
        onClicked: line.connection.checkConnection()
    }
}
