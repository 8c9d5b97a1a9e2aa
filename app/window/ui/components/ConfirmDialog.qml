import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velto

// A Material 3 confirmation dialog. It ends one of three ways, each its own signal: confirmed,
// declined (the cancel button), or dismissed (Escape or a tap outside), since callers may treat
// "no" and "never mind" differently.
Popup {
    id: dialog
    property string title
    property string text
    property string confirmText
    property string cancelText: S.t("cancel", S.language)
    // For an action that cannot be undone: the confirm button in the danger colour.
    property bool destructive: false
    // The confirm button filled, for a step the page recommends.
    property bool emphasised: false
    signal confirmed()
    signal declined()
    signal dismissed()

    property bool answered: false
    function answer(confirm) {
        answered = true
        close()
        confirm ? confirmed() : declined()
    }
    onAboutToShow: answered = false
    onClosed: if (!answered) dismissed()

    parent: Overlay.overlay
    modal: true
    focus: true
    dim: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: parent
    width: parent ? Math.min(parent.width - 48, 400) : 0
    padding: 24

    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: Motion.reduced ? 0 : 150 }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: Motion.reduced ? 0 : 100 }
    }
    background: Rectangle { color: Theme.selectedSurface; radius: 28; border.color: Theme.outline; border.width: 1 }

    contentItem: ColumnLayout {
        Accessible.role: Accessible.AlertMessage
        Accessible.name: dialog.title
        spacing: 16
        VeltoLabel {
            visible: dialog.title !== ""
            text: dialog.title
            font: Theme.headlineSmall
            color: Theme.mainText
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        VeltoLabel {
            visible: dialog.text !== ""
            text: dialog.text
            font: Theme.bodyMedium
            color: Theme.secondaryText
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Accessible.name: text
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            Layout.topMargin: 8
            spacing: 8
            VeltoButton {
                objectName: "dialogCancel"
                variant: VeltoButton.Text
                text: dialog.cancelText
                onClicked: dialog.answer(false)
            }
            VeltoButton {
                objectName: "dialogConfirm"
                variant: dialog.emphasised ? VeltoButton.Filled : VeltoButton.Text
                accent: dialog.destructive ? Theme.danger : Theme.primary
                text: dialog.confirmText
                onClicked: dialog.answer(true)
            }
        }
    }
}
