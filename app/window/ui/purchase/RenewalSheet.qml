import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velto

// Renewing the subscription by one of the offered periods, from the balance. The offers load
// first; the sheet shows only once they are in. It lives for one opening.
BottomSheet {
    id: sheet
    required property AppContext context
    required property Navigator navigator
    property string destination: "renewal"
    // Passing notices for the screen beneath, and the top-up the short balance needs.
    signal notice(string text)
    signal topUpNeeded(int amountKopeks, string afterText)
    objectName: "renewalSheet"
    title: S.t("renew", S.language)

    // Asked to open: the offers are loaded first.
    function show() { controller.start() }

    RenewalController {
        id: controller
        context: sheet.context
        onReady: sheet.open()
        onNotice: text => sheet.notice(text)
        onNoOffers: { sheet.navigator.open("purchase"); sheet.destroy() }
        onRenewed: sheet.close()
        onTopUpNeeded: (amount, afterText) => { sheet.topUpNeeded(amount, afterText); sheet.close() }
        onUnavailable: sheet.destroy()
    }

    VeltoLabel { text: controller.balanceText; font: Theme.bodyMedium; color: Theme.secondaryText; Accessible.name: text }
    Repeater {
        model: controller.options
        AbstractButton {
            id: row
            objectName: "renewalOption"
            Layout.fillWidth: true
            implicitHeight: Math.max(56, line.implicitHeight + 16)
            focusPolicy: Qt.StrongFocus
            Accessible.role: Accessible.RadioButton
            Accessible.name: modelData.period + " " + modelData.price
            Accessible.checked: modelData.picked
            Accessible.onPressAction: clicked()
            onClicked: controller.pick(index)
            background: Rectangle {
                radius: 12
                color: row.hovered || row.visualFocus ? Qt.rgba(Theme.mainText.r, Theme.mainText.g, Theme.mainText.b, 0.06) : "transparent"
            }
            contentItem: RowLayout {
                id: line
                spacing: 16
                Rectangle {
                    width: 20; height: 20; radius: 10
                    color: "transparent"
                    border.width: 2
                    border.color: Theme.primary
                    Layout.leftMargin: 4
                    Rectangle { anchors.centerIn: parent; width: 10; height: 10; radius: 5; color: Theme.primary; visible: modelData.picked }
                }
                ColumnLayout {
                    spacing: 2
                    Layout.fillWidth: true
                    VeltoLabel { text: modelData.period; font: Theme.bodyLarge; color: Theme.mainText; Layout.fillWidth: true }
                    VeltoLabel { visible: text !== ""; text: modelData.discount; font: Theme.bodyMedium; color: Theme.success; Layout.fillWidth: true }
                }
                ColumnLayout {
                    spacing: 0
                    Layout.fillWidth: false
                    Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                    VeltoLabel { text: modelData.price; font: Theme.titleMedium; color: Theme.mainText; Layout.alignment: Qt.AlignRight }
                    VeltoLabel {
                        visible: text !== ""
                        text: modelData.originalPrice
                        font.strikeout: true
                        font.pixelSize: 12
                        color: Theme.mutedText
                        Layout.alignment: Qt.AlignRight
                    }
                }
            }
        }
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
        objectName: "renewPay"
        text: controller.buttonText
        enabled: !controller.busy
        busy: controller.busy
        Layout.fillWidth: true
        onClicked: controller.pay()
    }
}
