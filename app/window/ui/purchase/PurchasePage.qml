import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velto

// Buying a tariff from the balance: the tariff, its period and packages, the live price.
NavigatedPage {
    id: page
    required property AppContext context
    destination: "purchase"
    // The confirmation, for the screen beneath: the page closes as it shows.
    signal notice(string text)

    PurchaseController {
        id: controller
        context: page.context
        onNotice: text => page.notice(text)
        onPurchased: page.navigator.back()
        onTopUpNeeded: (amount, afterText) => topUp.open(amount, afterText)
    }

    LoadState {
        loading: controller.phase === PurchaseController.Loading
        failure: controller.phase === PurchaseController.Failed ? controller.loadFailure : ""
        onRetry: controller.reload()
    }
    VeltoLabel {
        anchors.centerIn: parent
        width: parent.width - 48
        visible: controller.phase === PurchaseController.Empty
        text: S.t("buy_none", S.language)
        font: Theme.bodyMedium
        color: Theme.secondaryText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        Accessible.name: text
    }

    TabPage {
        anchors.fill: parent
        visible: controller.phase === PurchaseController.Ready

        Repeater {
            model: controller.tariffs
            ItemDelegate {
                objectName: "tariff"
                Layout.fillWidth: true
                padding: 16
                Accessible.role: Accessible.RadioButton
                Accessible.name: modelData.name
                Accessible.description: modelData.subtitle
                Accessible.checked: modelData.selected
                Accessible.onPressAction: clicked()
                onClicked: controller.pickTariff(index)
                background: Rectangle {
                    radius: 12
                    color: modelData.selected ? Theme.selectedSurface : Theme.surface
                    border.width: modelData.selected ? 2 : 1
                    border.color: modelData.selected ? Theme.primary : Theme.outline
                }
                contentItem: ColumnLayout {
                    spacing: 4
                    VeltoLabel { text: modelData.name; font: Theme.titleMedium; color: Theme.mainText; wrapMode: Text.Wrap; Layout.fillWidth: true }
                    VeltoLabel {
                        visible: text !== ""
                        text: modelData.subtitle
                        font: Theme.bodyMedium
                        color: Theme.secondaryText
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                }
            }
        }
        Flow {
            spacing: 8
            Layout.fillWidth: true
            Repeater {
                model: controller.periods
                ChoiceChip { objectName: "period"; text: modelData.label; selected: modelData.selected; onClicked: controller.pickPeriod(index) }
            }
        }
        VeltoLabel { visible: text !== ""; text: controller.monthlyText; font: Theme.bodyMedium; color: Theme.secondaryText; Accessible.name: text }
        Stepper {
            objectName: "devicesStepper"
            visible: controller.devicesShown
            label: S.t("pkg_devices", S.language)
            value: controller.devices
            canDown: controller.devicesDown
            canUp: controller.devicesUp
            onDown: controller.step(-1, 0)
            onUp: controller.step(1, 0)
            Layout.fillWidth: true
        }
        Stepper {
            objectName: "whitelistStepper"
            visible: controller.whitelistShown
            label: S.t("pkg_wl", S.language)
            value: controller.whitelistText
            canDown: controller.whitelistDown
            canUp: controller.whitelistUp
            onDown: controller.step(0, -1)
            onUp: controller.step(0, 1)
            Layout.fillWidth: true
        }
        VeltoLabel { objectName: "price"; text: controller.priceText; font: Theme.headlineSmall; color: Theme.mainText; Accessible.name: text }
        VeltoLabel { text: controller.balanceText; font: Theme.bodyMedium; color: Theme.secondaryText; Accessible.name: text }
        VeltoLabel {
            visible: text !== ""
            text: controller.message
            color: Theme.warning
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Accessible.name: text
        }
        VeltoButton {
            objectName: "buy"
            text: controller.buttonText
            enabled: !controller.busy && controller.periods.length > 0
            busy: controller.busy
            Layout.fillWidth: true
            onClicked: controller.buy()
        }
    }

    TopUpFlow { id: topUp; context: page.context; onNotice: text => snack.show(text) }
    Snack { id: snack }
}
