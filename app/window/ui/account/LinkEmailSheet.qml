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
        id: c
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
        text: c.email
        onTextEdited: c.email = text
        Layout.fillWidth: true
    }
    LabeledField {
        objectName: "linkEmailPassword"
        label: S.t("password", S.language)
        hint: S.t("reg_password_rule", S.language)
        warning: c.message
        echoMode: TextInput.Password
        text: c.password
        onTextEdited: c.password = text
        onAccepted: c.send()
        Layout.fillWidth: true
    }
    VeltoButton {
        objectName: "linkEmailSend"
        text: S.t("link_email_btn", S.language)
        enabled: !c.busy
        busy: c.busy
        Layout.fillWidth: true
        onClicked: c.send()
    }
}
