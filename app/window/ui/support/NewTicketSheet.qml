import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velto

// A new ticket: a subject and a first message. Made for one opening: it goes when closed.
BottomSheet {
    id: sheet
    required property AppContext context
    signal created(var id)
    objectName: "newTicketSheet"
    title: S.t("support_new", S.language)
    onClosed: destroy()

    NewTicketController {
        id: controller
        context: sheet.context
        onCreated: id => { sheet.created(id); sheet.close() }
    }
    LabeledField {
        objectName: "ticketSubject"
        label: S.t("support_topic", S.language)
        hint: controller.subject.length + " / 255"
        maximumLength: 255
        text: controller.subject
        onTextEdited: controller.subject = text
        Layout.fillWidth: true
    }
    // The message: 3 to 8 lines, then it scrolls.
    ColumnLayout {
        spacing: 4
        Layout.fillWidth: true
        ScrollView {
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(Math.max(message.implicitHeight, 3 * 22 + 32), 8 * 22 + 32)
            TextArea {
                id: message
                objectName: "ticketMessage"
                placeholderText: S.t("support_message", S.language)
                placeholderTextColor: Theme.secondaryText
                font: Theme.bodyLarge
                color: Theme.mainText
                wrapMode: TextEdit.Wrap
                text: controller.text
                onTextChanged: {
                    if (length > 4000) remove(4000, length)
                    controller.text = text
                }
                leftPadding: 16; rightPadding: 16; topPadding: 12; bottomPadding: 12
                background: Rectangle { color: Theme.selectedSurface; radius: 4; border.color: message.activeFocus ? Theme.primary : Theme.outline }
                Accessible.name: S.t("support_message", S.language)
            }
        }
        VeltoLabel { text: message.length + " / 4000"; font: Theme.labelMedium; color: Theme.mutedText; Layout.alignment: Qt.AlignRight; Accessible.name: text }
    }
    VeltoLabel {
        visible: text !== ""
        text: controller.message
        color: Theme.warning
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        Accessible.name: text
    }
    VeltoButton {
        objectName: "ticketSend"
        text: S.t("support_send", S.language)
        enabled: !controller.busy
        busy: controller.busy
        Layout.fillWidth: true
        onClicked: controller.send()
    }
}
