import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velto

// Signing in: by Telegram, by e-mail and password, or a new account.
Page {
    id: screen
    required property AppContext context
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

            Label {
                text: "Velto VPN"
                font: Theme.displayLarge
                color: Theme.mainText
                Layout.alignment: Qt.AlignHCenter
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Label {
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
            Button {
                visible: c.mode === LoginController.Start
                text: c.busy ? S.t("login_wait", S.language) : S.t("login_telegram", S.language)
                highlighted: true
                enabled: !c.busy
                Layout.fillWidth: true
                Layout.preferredHeight: 56
                Accessible.name: text
                Accessible.description: "login_telegram"
                Accessible.onPressAction: clicked()
                onClicked: c.telegram()
            }
            Button {
                visible: c.mode === LoginController.Start
                text: S.t("reg_create", S.language)
                flat: true
                // Outlined: a flat button inside a thin border.
                Rectangle {
                    anchors { fill: parent; topMargin: parent.topInset; bottomMargin: parent.bottomInset }
                    color: "transparent"
                    radius: 4
                    border.color: Theme.primary
                    opacity: parent.enabled ? 1 : 0.4
                }
                enabled: !c.busy
                Layout.fillWidth: true
                Accessible.name: text
                Accessible.description: "reg_create"
                Accessible.onPressAction: clicked()
                onClicked: c.setMode(LoginController.Register)
            }
            Button {
                visible: c.mode === LoginController.Start
                text: S.t("login_email", S.language)
                flat: true
                enabled: !c.busy
                Layout.fillWidth: true
                Accessible.name: text
                Accessible.description: "login_email"
                objectName: "loginEmailChoice"
                Accessible.onPressAction: clicked()
                onClicked: c.setMode(LoginController.Login)
            }

            // E-mail forms
            Label {
                visible: screen.inForm
                text: S.t(c.mode === LoginController.Register ? "reg_create" : "login_email", S.language)
                font: Theme.headlineMedium
                color: Theme.mainText
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            TextField {
                id: email
                objectName: "email"
                visible: screen.inForm
                placeholderText: S.t("email", S.language)
                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                text: c.email
                onTextEdited: c.email = text
                Layout.fillWidth: true
                Accessible.name: S.t("email", S.language)
                Accessible.description: "email"
            }
            TextField {
                id: password
                objectName: "password"
                visible: screen.inForm
                placeholderText: S.t("password", S.language)
                echoMode: TextInput.Password
                text: c.password
                onTextEdited: c.password = text
                onAccepted: c.submit()
                Layout.fillWidth: true
                Accessible.name: S.t("password", S.language)
                Accessible.description: "password"
            }
            Label {
                visible: c.mode === LoginController.Register
                text: S.t("reg_password_rule", S.language)
                font: Theme.labelSmall
                color: Theme.mutedText
            }
            TextField {
                visible: c.mode === LoginController.Register
                placeholderText: S.t("reg_invite", S.language)
                text: c.invite
                onTextEdited: c.invite = text
                Layout.fillWidth: true
                Accessible.name: S.t("reg_invite", S.language)
                Accessible.description: "reg_invite"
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
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    textFormat: Text.StyledText
                    color: Theme.secondaryText
                    linkColor: Theme.primary
                    text: S.t("reg_consent_1", S.language) + " <a href='offer'>" + S.t("reg_offer", S.language) + "</a> "
                          + S.t("reg_consent_2", S.language) + " <a href='privacy'>" + S.t("reg_privacy", S.language) + "</a>"
                    onLinkActivated: link => link === "offer" ? c.openOffer() : c.openPrivacy()
                    HoverHandler { cursorShape: parent.hoveredLink ? Qt.PointingHandCursor : Qt.ArrowCursor }
                }
            }
            Button {
                visible: screen.inForm
                text: S.t(c.mode === LoginController.Register ? "reg_go" : "login_go", S.language)
                highlighted: true
                enabled: !c.busy
                Layout.fillWidth: true
                Accessible.name: text
                Accessible.description: "login_main"
                objectName: "loginMain"
                Accessible.onPressAction: clicked()
                onClicked: c.submit()
            }
            Button {
                visible: c.mode === LoginController.Login
                text: S.t("forgot", S.language)
                flat: true
                enabled: !c.busy
                Layout.fillWidth: true
                Accessible.name: text
                Accessible.description: "forgot"
                Accessible.onPressAction: clicked()
                onClicked: c.forgot()
            }
            Button {
                visible: screen.inForm
                text: S.t("back", S.language)
                flat: true
                enabled: !c.busy
                Layout.fillWidth: true
                Accessible.name: text
                Accessible.description: "back"
                Accessible.onPressAction: clicked()
                onClicked: c.setMode(LoginController.Start)
            }
            Label {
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
