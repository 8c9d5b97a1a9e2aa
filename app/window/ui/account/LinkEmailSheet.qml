import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velto

// Adds an e-mail address and a password to an account made through Telegram. Made for one
// opening: it goes when closed.
BottomSheet {
    id: sheet
    required property AppContext context
    signal linked(string text)
    objectName: "linkEmailSheet"
    title: S.t("link_email_title", S.language)
    onClosed: destroy()

    LinkEmailController {
        id: controller
        context: sheet.context
        onLinked: text => { sheet.linked(text); sheet.close() }
    }
    VeltoLabel {
        text: S.t("link_email_hint", S.language)
        font: Theme.bodyMedium
        color: Theme.secondaryText
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    LabeledField {
        objectName: "linkEmailAddress"
        label: S.t("email", S.language)
        inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
        text: controller.email
        onTextEdited: controller.email = text
        Layout.fillWidth: true
    }
    LabeledField {
        objectName: "linkEmailPassword"
        label: S.t("password", S.language)
        hint: S.t("reg_password_rule", S.language)
        warning: controller.message
        echoMode: TextInput.Password
        text: controller.password
        onTextEdited: controller.password = text
        onAccepted: controller.send()
        Layout.fillWidth: true
    }
    VeltoButton {
        objectName: "linkEmailSend"
        text: S.t("link_email_btn", S.language)
        enabled: !controller.busy
        busy: controller.busy
        Layout.fillWidth: true
        onClicked: controller.send()
    }
}
