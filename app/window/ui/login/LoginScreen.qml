import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velto

// Signing in: by Telegram, by e-mail and password, or a new account.
Page {
    id: screen
    required property AppContext context
    Accessible.name: "Velto VPN"
    background: Rectangle { color: Theme.pageBackground }
    LoginController { id: c; context: screen.context }
    readonly property bool inForm: c.mode !== LoginController.Start

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight + 64
        ColumnLayout {
            id: column
            width: Math.min(screen.width - 48, 420)
            x: (screen.width - width) / 2
            y: 32
            spacing: 14

            VeltoLabel {
                text: "Velto VPN"
                font: Theme.displayLarge
                color: Theme.mainText
                Layout.alignment: Qt.AlignHCenter
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            VeltoLabel {
                text: S.t("tagline", S.language)
                font: Theme.bodyMedium
                color: Theme.secondaryText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                Accessible.name: text
            }
            Item { height: 12 }

            // Choice of method
            VeltoButton {
                objectName: "telegramButton"
                visible: c.mode === LoginController.Start
                text: c.busy ? S.t("login_wait", S.language) : S.t("login_telegram", S.language)
                busy: c.busy
                enabled: !c.busy
                Layout.fillWidth: true
                Layout.preferredHeight: 56
                Accessible.description: "login_telegram"
                onClicked: c.telegram()
            }
            VeltoButton {
                visible: c.mode === LoginController.Start
                variant: VeltoButton.Outlined
                text: S.t("reg_create", S.language)
                enabled: !c.busy
                Layout.fillWidth: true
                Accessible.description: "reg_create"
                onClicked: c.setMode(LoginController.Register)
            }
            VeltoButton {
                objectName: "loginEmailChoice"
                visible: c.mode === LoginController.Start
                variant: VeltoButton.Text
                text: S.t("login_email", S.language)
                enabled: !c.busy
                Layout.fillWidth: true
                Accessible.description: "login_email"
                onClicked: c.setMode(LoginController.Login)
            }

            // E-mail forms
            VeltoLabel {
                visible: screen.inForm
                text: S.t(c.mode === LoginController.Register ? "reg_create" : "login_email", S.language)
                font: Theme.headlineMedium
                color: Theme.mainText
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            LabeledField {
                objectName: "email"
                visible: screen.inForm
                label: S.t("email", S.language)
                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                text: c.email
                onTextEdited: c.email = text
                Layout.fillWidth: true
            }
            LabeledField {
                objectName: "password"
                visible: screen.inForm
                label: S.t("password", S.language)
                hint: c.mode === LoginController.Register ? S.t("reg_password_rule", S.language) : ""
                echoMode: TextInput.Password
                text: c.password
                onTextEdited: c.password = text
                onAccepted: c.submit()
                Layout.fillWidth: true
            }
            LabeledField {
                objectName: "invite"
                visible: c.mode === LoginController.Register
                label: S.t("reg_invite", S.language)
                text: c.invite
                onTextEdited: c.invite = text
                Layout.fillWidth: true
            }
            RowLayout {
                visible: c.mode === LoginController.Register
                Layout.fillWidth: true
                CheckBox {
                    checked: c.consent
                    onToggled: c.consent = checked
                    Accessible.name: S.t("reg_consent_1", S.language) + " " + S.t("reg_offer", S.language)
                    Accessible.description: "consent"
                    Accessible.onPressAction: toggle()
                }
                VeltoLabel {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    // The key table's words and two links of ours: nothing from outside.
                    textFormat: Text.StyledText
                    color: Theme.secondaryText
                    linkColor: Theme.primary
                    text: S.t("reg_consent_1", S.language) + " <a href='offer'>" + S.t("reg_offer", S.language) + "</a> "
                          + S.t("reg_consent_2", S.language) + " <a href='privacy'>" + S.t("reg_privacy", S.language) + "</a>"
                    onLinkActivated: link => link === "offer" ? c.openOffer() : c.openPrivacy()
                    HoverHandler { cursorShape: parent.hoveredLink ? Qt.PointingHandCursor : Qt.ArrowCursor }
                }
            }
            VeltoButton {
                objectName: "loginMain"
                visible: screen.inForm
                text: S.t(c.mode === LoginController.Register ? "reg_go" : "login_go", S.language)
                busy: c.busy
                enabled: !c.busy
                Layout.fillWidth: true
                Accessible.description: "login_main"
                onClicked: c.submit()
            }
            VeltoButton {
                visible: c.mode === LoginController.Login
                variant: VeltoButton.Text
                text: S.t("forgot", S.language)
                enabled: !c.busy
                Layout.fillWidth: true
                Accessible.description: "forgot"
                onClicked: c.forgot()
            }
            VeltoButton {
                visible: screen.inForm
                variant: VeltoButton.Text
                text: S.t("back", S.language)
                enabled: !c.busy
                Layout.fillWidth: true
                Accessible.description: "back"
                onClicked: c.setMode(LoginController.Start)
            }
            VeltoLabel {
                visible: c.message !== ""
                text: c.message
                font: Theme.bodyMedium
                color: Theme.secondaryText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                Accessible.name: text
                Accessible.description: "message"
            }
        }
    }
}
