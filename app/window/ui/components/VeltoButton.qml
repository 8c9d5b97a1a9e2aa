import QtQuick
import QtQuick.Controls
import Velto

// A Material 3 button: a pill in one of four variants, its label in sentence case, an optional
// leading icon, and progress in place of the icon while its action runs.
AbstractButton {
    id: button
    enum Variant { Filled, Tonal, Outlined, Text }
    property int variant: VeltoButton.Filled
    // An icon of the app's set, by name.
    property string symbol
    property bool busy: false
    // The colour of a filled button's pill and of the other variants' text.
    property color accent: Theme.primary

    readonly property bool hasLead: symbol !== "" || busy
    readonly property color foreground: !enabled ? Qt.rgba(Theme.mainText.r, Theme.mainText.g, Theme.mainText.b, 0.38)
        : variant === VeltoButton.Filled ? Theme.onPrimary
        : variant === VeltoButton.Tonal ? Theme.mainText
        : accent
    readonly property color container: variant === VeltoButton.Filled
        ? (enabled ? accent : Qt.rgba(Theme.mainText.r, Theme.mainText.g, Theme.mainText.b, 0.12))
        : variant === VeltoButton.Tonal
        ? (enabled ? Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, 0.35)
                   : Qt.rgba(Theme.mainText.r, Theme.mainText.g, Theme.mainText.b, 0.12))
        : "transparent"

    implicitHeight: 40
    implicitWidth: Math.max(64, implicitContentWidth + leftPadding + rightPadding)
    leftPadding: variant === VeltoButton.Text ? 12 : (hasLead ? 16 : 24)
    rightPadding: variant === VeltoButton.Text ? (hasLead ? 16 : 12) : 24
    font: Theme.labelLarge
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: if (enabled) clicked()

    HoverHandler { cursorShape: button.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor }

    background: Rectangle {
        objectName: "buttonShape"
        radius: height / 2
        color: button.container
        border.width: button.variant === VeltoButton.Outlined ? 1 : 0
        border.color: button.enabled ? Theme.outline : Qt.rgba(Theme.mainText.r, Theme.mainText.g, Theme.mainText.b, 0.12)
        // The state layer: hover, focus and press tint the button in its own text colour.
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: button.foreground
            opacity: !button.enabled ? 0 : button.down ? 0.10 : button.visualFocus ? 0.10 : button.hovered ? 0.08 : 0
        }
    }

    contentItem: Item {
        implicitWidth: (button.hasLead ? lead.width + row.spacing : 0) + label.implicitWidth
        implicitHeight: label.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 8
            Item {
                id: lead
                visible: button.hasLead
                width: 18; height: 18
                anchors.verticalCenter: parent.verticalCenter
                Spinner {
                    anchors.fill: parent
                    visible: button.busy
                    stroke: 2
                    color: button.foreground
                }
                Icon {
                    visible: button.symbol !== "" && !button.busy
                    symbol: button.symbol
                    size: 18
                    color: button.foreground
                }
            }
            VeltoText {
                id: label
                objectName: "buttonLabel"
                text: button.text
                font: button.font
                color: button.foreground
                elide: Text.ElideRight
                width: Math.min(implicitWidth, button.availableWidth - (button.hasLead ? lead.width + row.spacing : 0))
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
