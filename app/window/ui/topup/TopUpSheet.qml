import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velto

// The top-up sheet: the method (and its variant), the amount in roubles, and the way to the
// payment page.
BottomSheet {
    id: sheet
    required property TopUpController controller
    objectName: "topUpSheet"
    title: S.t("topup", S.language)

    Repeater {
        model: sheet.controller.methods
        AbstractButton {
            id: row
            objectName: "method"
            readonly property bool chosen: index === sheet.controller.method
            Layout.fillWidth: true
            implicitHeight: Math.max(48, texts.implicitHeight + 16)
            focusPolicy: Qt.StrongFocus
            Accessible.role: Accessible.RadioButton
            Accessible.name: modelData.name
            Accessible.description: modelData.description
            Accessible.checked: chosen
            Accessible.onPressAction: clicked()
            onClicked: sheet.controller.pick(index)
            background: Rectangle {
                radius: 12
                color: row.hovered || row.visualFocus ? Qt.rgba(Theme.mainText.r, Theme.mainText.g, Theme.mainText.b, 0.06) : "transparent"
            }
            contentItem: RowLayout {
                spacing: 16
                // The radio mark: a ring, with a dot when chosen.
                Rectangle {
                    width: 20; height: 20; radius: 10
                    color: "transparent"
                    border.width: 2
                    border.color: row.chosen ? Theme.primary : Theme.secondaryText
                    Layout.leftMargin: 4
                    Rectangle { anchors.centerIn: parent; width: 10; height: 10; radius: 5; color: Theme.primary; visible: row.chosen }
                }
                ColumnLayout {
                    id: texts
                    spacing: 2
                    Layout.fillWidth: true
                    VeltoLabel { text: modelData.name; font: Theme.bodyLarge; color: Theme.mainText; wrapMode: Text.Wrap; Layout.fillWidth: true }
                    VeltoLabel {
                        visible: text !== ""
                        text: modelData.description
                        font: Theme.bodyMedium
                        color: Theme.secondaryText
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                }
            }
        }
    }
    Flow {
        visible: sheet.controller.options.length > 0
        spacing: 8
        Layout.fillWidth: true
        Repeater {
            model: sheet.controller.options
            ChoiceChip { text: modelData; selected: index === sheet.controller.option; onClicked: sheet.controller.pickOption(index) }
        }
    }
    Flow {
        visible: sheet.controller.quickAmounts.length > 0
        spacing: 8
        Layout.fillWidth: true
        Repeater {
            model: sheet.controller.quickAmounts
            ChoiceChip { text: modelData; onClicked: sheet.controller.pickQuickAmount(index) }
        }
    }
    LabeledField {
        objectName: "amount"
        label: S.t("topup_amount", S.language) + ", ₽"
        warning: sheet.controller.message
        inputMethodHints: Qt.ImhFormattedNumbersOnly
        text: sheet.controller.amount
        onTextEdited: sheet.controller.amount = text
        onAccepted: sheet.controller.pay()
        Layout.fillWidth: true
    }
    VeltoButton {
        objectName: "pay"
        text: S.t("topup_go", S.language)
        enabled: !sheet.controller.busy
        busy: sheet.controller.busy
        Layout.fillWidth: true
        onClicked: sheet.controller.pay()
    }
}
