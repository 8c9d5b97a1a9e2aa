import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velto

// The user's referral link with the programme's figures, to share through Telegram or copy.
NavigatedPage {
    id: page
    required property AppContext context
    destination: "referral"

    ReferralController {
        id: controller
        context: page.context
        onNotice: text => snack.show(text)
    }

    LoadState { id: load; loading: controller.loading; failure: controller.message; onRetry: controller.reload() }
    TabPage {
        anchors.fill: parent
        visible: load.ready
        VeltoLabel {
            text: controller.how
            font: Theme.bodyLarge
            color: Theme.mainText
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Accessible.name: text
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Repeater {
                model: [
                    { value: controller.invited, key: "ref_invited" },
                    { value: controller.active, key: "ref_active" },
                    { value: controller.earned, key: "ref_earned" }
                ]
                delegate: ColumnLayout {
                    required property var modelData
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    spacing: 2
                    VeltoLabel {
                        text: modelData.value
                        font: Theme.headlineSmall
                        color: Theme.mainText
                        horizontalAlignment: Text.AlignHCenter
                        Layout.fillWidth: true
                        Accessible.name: text
                    }
                    VeltoLabel {
                        text: S.t(modelData.key, S.language)
                        font: Theme.bodyMedium
                        color: Theme.secondaryText
                        horizontalAlignment: Text.AlignHCenter
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                        Accessible.name: text
                    }
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: linkText.implicitHeight + 24
            radius: 12
            color: Theme.surface
            border.color: Theme.outline
            TextEdit {
                id: linkText
                objectName: "referralLink"
                anchors { fill: parent; margins: 12 }
                text: controller.link
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.WrapAnywhere
                font: Theme.bodyMedium
                color: Theme.secondaryText
                selectionColor: Theme.secondary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
        VeltoButton {
            objectName: "shareReferral"
            enabled: controller.link !== ""
            symbol: "send"
            text: S.t("ref_share", S.language)
            Layout.fillWidth: true
            onClicked: controller.share()
        }
        VeltoButton {
            objectName: "copyReferral"
            enabled: controller.link !== ""
            variant: VeltoButton.Outlined
            symbol: "copy"
            text: S.t("ref_copy", S.language)
            Layout.fillWidth: true
            onClicked: controller.copy()
        }
    }
    Snack { id: snack }
}
