import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velto

// A Material 3 filled text field: its label sits in the field while it is empty and floats to
// the top once it has focus or text, so a filled field still says what it holds. Under it, a
// hint line, or the warning line in amber that replaces the hint.
FocusScope {
    id: field
    property string label
    property string hint
    property string warning
    property alias text: input.text
    property alias echoMode: input.echoMode
    property alias inputMethodHints: input.inputMethodHints
    property alias maximumLength: input.maximumLength
    readonly property bool floated: input.activeFocus || input.text !== "" || input.preeditText !== ""
    // 0 resting in the field, 1 floated at its top; animated, while the places follow the size.
    property real lift: floated ? 1 : 0
    Behavior on lift { enabled: !Motion.reduced; NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
    readonly property color accent: warning !== "" ? Theme.warning : input.activeFocus ? Theme.primary : Theme.secondaryText
    signal accepted()
    signal textEdited()

    implicitWidth: 280
    implicitHeight: column.implicitHeight
    Accessible.ignored: true

    ColumnLayout {
        id: column
        anchors { left: parent.left; right: parent.right }
        spacing: 4
        TextField {
            id: input
            focus: true
            Layout.fillWidth: true
            implicitHeight: 56
            topInset: 0; bottomInset: 0; leftInset: 0; rightInset: 0
            leftPadding: 16; rightPadding: 16
            topPadding: 25; bottomPadding: 7
            font: Theme.bodyLarge
            color: Theme.mainText
            selectionColor: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.45)
            selectedTextColor: Theme.mainText
            placeholderText: ""
            Accessible.name: field.label
            Accessible.description: field.warning !== "" ? field.warning : field.hint
            onAccepted: field.accepted()
            onTextEdited: field.textEdited()
            background: Rectangle {
                color: Theme.selectedSurface
                radius: 4
                // Square at the bottom, where the indicator line runs.
                Rectangle {
                    anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                    height: 4
                    color: parent.color
                }
                // The indicator line: thicker and coloured while focused or warning.
                Rectangle {
                    anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                    height: input.activeFocus || field.warning !== "" ? 2 : 1
                    color: input.activeFocus || field.warning !== "" ? field.accent : Theme.outline
                }
                VeltoText {
                    objectName: "fieldLabel"
                    x: 16
                    y: 6 + (1 - field.lift) * ((parent.height - height) / 2 - 6)
                    text: field.label
                    font: field.floated ? Theme.labelMedium : Theme.bodyLarge
                    color: field.accent
                    elide: Text.ElideRight
                    width: parent.width - 32
                }
            }
        }
        VeltoLabel {
            visible: text !== ""
            text: field.warning !== "" ? field.warning : field.hint
            font: Theme.labelMedium
            color: field.warning !== "" ? Theme.warning : Theme.mutedText
            wrapMode: Text.Wrap
            leftPadding: 16
            Layout.fillWidth: true
            Accessible.name: text
        }
    }
}
