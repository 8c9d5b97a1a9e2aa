import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velto

// A Material 3 modal bottom sheet: it slides up over the screen and dims it, and closes on
// Escape, a tap outside or close(). Its content goes in the default property and scrolls when
// the window is too short for it.
Popup {
    id: sheet
    property string title
    default property alias content: body.data
    // Slides the sheet below its resting place; animated on opening and closing.
    property real offset: 0

    parent: Overlay.overlay
    modal: true
    focus: true
    dim: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: parent ? Math.min(parent.width, 640) : 0
    height: parent ? Math.min(implicitHeight, parent.height - 56) : 0
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height + offset : 0
    padding: 0
    bottomPadding: 24

    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    enter: Transition {
        NumberAnimation { property: "offset"; from: sheet.height; to: 0; duration: Motion.reduced ? 0 : 250; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "offset"; from: 0; to: sheet.height; duration: Motion.reduced ? 0 : 200; easing.type: Easing.InCubic }
    }

    background: Rectangle {
        color: Theme.surface
        radius: 28
        // Only the top corners are round: the sheet stands on the window's bottom edge.
        Rectangle {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: parent.radius
            color: parent.color
        }
    }

    contentItem: ColumnLayout {
        Accessible.role: Accessible.Dialog
        Accessible.name: sheet.title
        spacing: 0
        Rectangle {
            // The drag handle, as Material draws it.
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 16
            Layout.bottomMargin: 8
            width: 32; height: 4; radius: 2
            color: Qt.rgba(Theme.secondaryText.r, Theme.secondaryText.g, Theme.secondaryText.b, 0.4)
        }
        VeltoLabel {
            visible: sheet.title !== ""
            text: sheet.title
            font: Theme.headlineSmall
            color: Theme.mainText
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.bottomMargin: 16
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Flickable {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: body.implicitHeight
            contentHeight: body.implicitHeight
            interactive: contentHeight > height
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            ColumnLayout {
                id: body
                x: 24
                width: parent.width - 48
                spacing: 12
            }
        }
    }
}
