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
    LoginController { id: controller; context: screen.context }
    readonly property bool inForm: controller.mode !== LoginController.Start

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
                visible: controller.mode === LoginController.Start
                text: controller.busy ? S.t("login_wait", S.language) : S.t("login_telegram", S.language)
                busy: controller.busy
                enabled: !controller.busy
                Layout.fillWidth: true
                Layout.preferredHeight: 56
                Accessible.description: "login_telegram"
                onClicked: controller.telegram()
            }
            VeltoButton {
                visible: controller.mode === LoginController.Start
                variant: VeltoButton.Outlined
                text: S.t("reg_create", S.language)
                enabled: !controller.busy
                Layout.fillWidth: true
                Accessible.description: "reg_create"
                onClicked: controller.setMode(LoginController.Register)
            }
            VeltoButton {
                objectName: "loginEmailChoice"
                visible: controller.mode === LoginController.Start
                variant: VeltoButton.Text
                text: S.t("login_email", S.language)
                enabled: !controller.busy
                Layout.fillWidth: true
                Accessible.description: "login_email"
                onClicked: controller.setMode(LoginController.Login)
            }

            // E-mail forms
            VeltoLabel {
                visible: screen.inForm
                text: S.t(controller.mode === LoginController.Register ? "reg_create" : "login_email", S.language)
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
                text: controller.email
                onTextEdited: controller.email = text
                Layout.fillWidth: true
            }
            LabeledField {
                objectName: "password"
                visible: screen.inForm
                label: S.t("password", S.language)
                hint: controller.mode === LoginController.Register ? S.t("reg_password_rule", S.language) : ""
                echoMode: TextInput.Password
                text: controller.password
                onTextEdited: controller.password = text
                onAccepted: controller.submit()
                Layout.fillWidth: true
            }
            LabeledField {
                objectName: "invite"
                visible: controller.mode === LoginController.Register
                label: S.t("reg_invite", S.language)
                text: controller.invite
                onTextEdited: controller.invite = text
                Layout.fillWidth: true
            }
            RowLayout {
                visible: controller.mode === LoginController.Register
                Layout.fillWidth: true
                CheckBox {
                    checked: controller.consent
                    onToggled: controller.consent = checked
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
                    onLinkActivated: link => link === "offer" ? controller.openOffer() : controller.openPrivacy()
                    HoverHandler { cursorShape: parent.hoveredLink ? Qt.PointingHandCursor : Qt.ArrowCursor }
                }
            }
            VeltoButton {
                objectName: "loginMain"
                visible: screen.inForm
                text: S.t(controller.mode === LoginController.Register ? "reg_go" : "login_go", S.language)
                busy: controller.busy
                enabled: !controller.busy
                Layout.fillWidth: true
                Accessible.description: "login_main"
                onClicked: controller.submit()
            }
            VeltoButton {
                visible: controller.mode === LoginController.Login
                variant: VeltoButton.Text
                text: S.t("forgot", S.language)
                enabled: !controller.busy
                Layout.fillWidth: true
                Accessible.description: "forgot"
                onClicked: controller.forgot()
            }
            VeltoButton {
                visible: screen.inForm
                variant: VeltoButton.Text
                text: S.t("back", S.language)
                enabled: !controller.busy
                Layout.fillWidth: true
                Accessible.description: "back"
                onClicked: controller.setMode(LoginController.Start)
            }
            VeltoLabel {
                visible: controller.message !== ""
                text: controller.message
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
