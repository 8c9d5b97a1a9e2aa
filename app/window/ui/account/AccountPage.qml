import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velto

// Everything about the account: balance and top-up, rank, e-mail, devices, freezing, promo
// codes, documents, language, sign-out, the deletion request and the update notice.
NavigatedPage {
    id: page
    required property AppContext context
    destination: "account"

    AccountController {
        id: controller
        context: page.context
        onNotice: text => snack.show(text)
        onPromoAccepted: promo.text = ""
    }
    actions: AppBarButton {
        icon.source: "qrc:/Velto/assets/icons/refresh.svg"
        tip: S.t("refresh", S.language)
        onClicked: controller.refresh()
    }

    TabPage {
        anchors.fill: parent

        Card {
            Layout.fillWidth: true
            VeltoLabel { text: S.t("balance", S.language); font: Theme.bodyMedium; color: Theme.secondaryText }
            RowLayout {
                Layout.fillWidth: true
                VeltoLabel {
                    objectName: "balance"
                    text: controller.balanceText
                    font: Theme.headlineMedium
                    color: Theme.mainText
                    Layout.fillWidth: true
                    Accessible.name: S.t("balance", S.language) + " " + text
                }
                VeltoButton {
                    objectName: "topUpButton"
                    text: S.t("topup", S.language)
                    symbol: "wallet"
                    busy: topUp.loading
                    onClicked: topUp.open(-1, "")
                }
            }
        }

        Card {
            visible: controller.tenureText !== ""
            Layout.fillWidth: true
            ListRow {
                symbol: "star"
                symbolColor: Theme.warning
                title: S.t("tenure_badge_title", S.language)
                subtitle: controller.tenureText
                trailing: ""
                hoverEnabled: false
                focusPolicy: Qt.NoFocus
                Layout.fillWidth: true
            }
        }

        Card {
            visible: controller.email !== ""
            Layout.fillWidth: true
            ListRow {
                symbol: "mail"
                symbolColor: controller.emailVerified ? Theme.success : Theme.warning
                title: controller.email
                subtitle: S.t(controller.emailVerified ? "email_ok" : "email_unconfirmed", S.language)
                trailing: ""
                hoverEnabled: false
                focusPolicy: Qt.NoFocus
                Layout.fillWidth: true
                VeltoButton {
                    objectName: "confirmEmail"
                    visible: !controller.emailVerified
                    variant: VeltoButton.Text
                    text: S.t("email_confirm", S.language)
                    enabled: !controller.confirmBusy
                    busy: controller.confirmBusy
                    onClicked: controller.confirmEmail()
                }
            }
        }

        Card {
            visible: controller.canLinkEmail
            Layout.fillWidth: true
            ListRow {
                symbol: "at"
                title: S.t("link_email_title", S.language)
                subtitle: S.t("link_email_hint", S.language)
                trailing: ""
                hoverEnabled: false
                focusPolicy: Qt.NoFocus
                Layout.fillWidth: true
            }
            VeltoButton {
                objectName: "linkEmail"
                variant: VeltoButton.Text
                text: S.t("link_email_btn", S.language)
                Layout.alignment: Qt.AlignRight
                onClicked: linkEmailSheet.createObject(page).open()
            }
        }

        Card {
            visible: controller.hasSubscription
            Layout.fillWidth: true
            padding: 4
            ListRow {
                symbol: "devices"
                title: S.t("devices", S.language)
                Layout.fillWidth: true
                onClicked: page.navigator.open("devices")
            }
            ListRow {
                symbol: "qr"
                title: S.t("other_device", S.language)
                Layout.fillWidth: true
                onClicked: page.navigator.open("other_device")
            }
            ListRow {
                objectName: "freezeTile"
                visible: controller.freezeVisible
                symbol: "snowflake"
                symbolColor: controller.frozen ? Theme.warning : Theme.primary
                title: controller.freezeTitle
                subtitle: controller.freezeText
                trailing: ""
                hoverEnabled: false
                focusPolicy: Qt.NoFocus
                Layout.fillWidth: true
                VeltoButton {
                    objectName: "freezeButton"
                    visible: controller.freezeButton !== ""
                    variant: controller.frozen ? VeltoButton.Tonal : VeltoButton.Text
                    text: controller.freezeButton
                    enabled: !controller.freezeBusy
                    busy: controller.freezeBusy
                    // Freezing asks first; unfreezing does not.
                    onClicked: controller.frozen ? controller.toggleFreeze() : freezeDialog.open()
                }
            }
        }

        Card {
            Layout.fillWidth: true
            VeltoLabel { text: S.t("promo", S.language); font: Theme.titleMedium; color: Theme.mainText; Accessible.role: Accessible.Heading; Accessible.name: text }
            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                LabeledField {
                    id: promo
                    objectName: "promoField"
                    label: S.t("promo_hint", S.language)
                    inputMethodHints: Qt.ImhPreferUppercase | Qt.ImhNoPredictiveText
                    Layout.fillWidth: true
                    onAccepted: controller.activatePromo(text)
                }
                VeltoButton {
                    objectName: "promoApply"
                    variant: VeltoButton.Tonal
                    text: S.t("promo_apply", S.language)
                    enabled: !controller.promoBusy
                    busy: controller.promoBusy
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 8
                    onClicked: controller.activatePromo(promo.text)
                }
            }
            VeltoLabel {
                objectName: "promoMessage"
                visible: text !== ""
                text: controller.message
                font: Theme.bodyMedium
                color: Theme.secondaryText
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                Accessible.name: text
            }
        }

        Card {
            Layout.fillWidth: true
            padding: 4
            ListRow { symbol: "shield"; title: S.t("doc_privacy", S.language); trailing: "open"; Layout.fillWidth: true; onClicked: controller.openPrivacy() }
            ListRow { symbol: "help"; title: S.t("doc_terms", S.language); trailing: "open"; Layout.fillWidth: true; onClicked: controller.openTerms() }
            ListRow { symbol: "check"; title: S.t("doc_licenses", S.language); Layout.fillWidth: true; onClicked: page.navigator.open("licenses") }
        }

        Card {
            Layout.fillWidth: true
            RowLayout {
                Layout.fillWidth: true
                spacing: 14
                Icon { symbol: "translate"; size: 24; color: Theme.primary }
                VeltoLabel { text: S.t("language", S.language); font: Theme.bodyLarge; color: Theme.mainText; Layout.fillWidth: true }
                SegmentedChoice {
                    objectName: "languageChoice"
                    model: [{ label: "Русский", value: "ru" }, { label: "English", value: "en" }]
                    value: controller.language
                    onChosen: value => controller.setLanguage(value)
                }
            }
        }

        VeltoButton {
            objectName: "logout"
            variant: VeltoButton.Outlined
            symbol: "logout"
            text: S.t("logout", S.language)
            Layout.fillWidth: true
            onClicked: controller.logout()
        }
        VeltoButton {
            objectName: "deleteAccount"
            variant: VeltoButton.Text
            accent: Theme.mutedText
            text: S.t("delete_account", S.language)
            Layout.alignment: Qt.AlignHCenter
            onClicked: deleteDialog.open()
        }
        VeltoButton {
            objectName: "update"
            visible: controller.updateText !== ""
            variant: VeltoButton.Text
            accent: Theme.mutedText
            symbol: "update"
            text: controller.updateText
            Layout.alignment: Qt.AlignHCenter
            onClicked: controller.openUpdate()
        }
    }

    TopUpFlow {
        id: topUp
        context: page.context
        onNotice: text => snack.show(text)
    }
    Component {
        id: linkEmailSheet
        LinkEmailSheet {
            context: page.context
            onLinked: text => snack.show(text)
        }
    }
    ConfirmDialog {
        id: freezeDialog
        title: controller.freezeQuestion
        text: controller.freezeExplanation
        confirmText: S.t("freeze_go", S.language)
        emphasised: true
        onConfirmed: controller.toggleFreeze()
    }
    ConfirmDialog {
        id: deleteDialog
        title: S.t("delete_account_q", S.language)
        text: S.t("delete_account_text", S.language)
        confirmText: S.t("delete_account_go", S.language)
        destructive: true
        onConfirmed: controller.requestDeletion()
    }
    Snack { id: snack }
}
