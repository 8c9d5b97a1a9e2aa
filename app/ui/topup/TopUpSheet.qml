import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velto

// The top-up sheet: the method (and its variant), the amount in whole roubles, and the way to
// the payment page.
BottomSheet {
    id: sheet
    required property TopUpController c
    objectName: "topUpSheet"
    title: S.t("topup", S.language)

    Repeater {
        model: sheet.c.methods
        RadioButton {
            objectName: "method"
            checked: index === sheet.c.method
            Layout.fillWidth: true
            Accessible.name: modelData.name
            Accessible.description: modelData.description
            onClicked: sheet.c.pick(index)
            contentItem: Column {
                leftPadding: 40
                spacing: 2
                Label { text: modelData.name; textFormat: Text.PlainText; font: Theme.bodyLarge; color: Theme.mainText }
                Label {
                    visible: text !== ""
                    text: modelData.description
                    textFormat: Text.PlainText
                    font: Theme.bodyMedium
                    color: Theme.secondaryText
                }
            }
        }
    }
    Flow {
        visible: sheet.c.options.length > 0
        spacing: 8
        Layout.fillWidth: true
        Repeater {
            model: sheet.c.options
            ChoiceChip { text: modelData; selected: index === sheet.c.option; onClicked: sheet.c.pickOption(index) }
        }
    }
    Flow {
        visible: sheet.c.quickAmounts.length > 0
        spacing: 8
        Layout.fillWidth: true
        Repeater {
            model: sheet.c.quickAmounts
            ChoiceChip { text: modelData; onClicked: sheet.c.pickQuickAmount(index) }
        }
    }
    LabeledField {
        objectName: "amount"
        label: S.t("topup_amount", S.language) + ", ₽"
        warning: sheet.c.message
        inputMethodHints: Qt.ImhDigitsOnly
        text: sheet.c.amount
        onTextEdited: sheet.c.amount = text
        onAccepted: sheet.c.pay()
        Layout.fillWidth: true
    }
    VeltoButton {
        objectName: "pay"
        text: S.t("topup_go", S.language)
        enabled: !sheet.c.busy
        busy: sheet.c.busy
        Layout.fillWidth: true
        onClicked: sheet.c.pay()
    }
}
