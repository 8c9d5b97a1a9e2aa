import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velto

// The subscription: its name, time left, traffic, and the one button that fits.
Rectangle {
    id: card
    required property HomeController c
    signal openScreen(string name, string title)
    color: Theme.surface
    radius: 12
    border.width: 1
    border.color: c.subBorder
    implicitHeight: row.implicitHeight + 32

    RowLayout {
        id: row
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 16 }
        spacing: 12
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            Label {
                text: card.c.subTitle
                font: Theme.titleMedium
                color: Theme.mainText
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                Accessible.name: text
                Accessible.description: "sub_title"
            }
            Label {
                visible: text !== ""
                text: card.c.subLine
                font: Theme.bodyMedium
                color: Theme.secondaryText
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                Accessible.name: text
                Accessible.description: "sub_line"
            }
            TrafficUsage { visible: card.c.showTraffic; c: card.c; Layout.fillWidth: true }
            Label {
                visible: card.c.endsSoon
                text: S.t("ends_soon", S.language)
                color: Theme.warning
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                Accessible.name: text
            }
        }
        Button {
            readonly property int kind: card.c.subButton
            text: card.c.subButtonText
            highlighted: kind === HomeController.Trial || kind === HomeController.RenewFilled
            Material.background: highlighted ? Theme.primary : Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, 0.35)
            Layout.alignment: Qt.AlignTop
            Accessible.name: text
            Accessible.description: "sub_button"
            Accessible.onPressAction: clicked()
            onClicked: {
                if (kind === HomeController.Trial) card.c.activateTrial()
                else if (kind === HomeController.GetSub) card.openScreen("purchase", text)
                else card.openScreen("renewal", text)
            }
        }
    }
}
