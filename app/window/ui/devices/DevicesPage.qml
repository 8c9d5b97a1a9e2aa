import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velto

// The devices bound to the subscription; the others than this one can be removed.
NavigatedPage {
    id: page
    required property AppContext context
    destination: "devices"

    DevicesController {
        id: controller
        context: page.context
        onNotice: text => snack.show(text)
    }
    actions: AppBarButton {
        objectName: "devicesRefresh"
        icon.source: "qrc:/Velto/assets/icons/refresh.svg"
        tip: S.t("refresh", S.language)
        enabled: !controller.loading && !controller.removing
        onClicked: controller.reload()
    }

    LoadState { id: load; loading: controller.loading; failure: controller.message; onRetry: controller.reload() }
    TabPage {
        anchors.fill: parent
        visible: load.ready
        VeltoLabel {
            visible: controller.countLine !== ""
            text: controller.countLine
            font: Theme.titleMedium
            color: Theme.mainText
            Accessible.name: text
        }
        VeltoLabel {
            visible: controller.empty
            text: S.t("devices_empty", S.language)
            font: Theme.bodyMedium
            color: Theme.secondaryText
            Accessible.name: text
        }
        Repeater {
            model: controller.devices
            delegate: Rectangle {
                id: card
                required property string title
                required property string subtitle
                required property string symbol
                required property string hwid
                required property bool removable
                objectName: "device"
                Layout.fillWidth: true
                implicitHeight: Math.max(row.implicitHeight + 24, 72)
                radius: 12
                color: Theme.surface
                border.color: Theme.outline
                RowLayout {
                    id: row
                    anchors { fill: parent; leftMargin: 16; rightMargin: 8 }
                    spacing: 16
                    Icon { symbol: card.symbol; size: 24; color: Theme.primary }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        VeltoLabel {
                            text: card.title
                            font: Theme.bodyLarge
                            color: Theme.mainText
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                            Accessible.name: text
                        }
                        VeltoLabel {
                            visible: text !== ""
                            text: card.subtitle
                            font: Theme.bodyMedium
                            color: Theme.secondaryText
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                            Accessible.name: text
                        }
                    }
                    VeltoButton {
                        objectName: "deviceRemove"
                        visible: card.removable
                        enabled: !controller.removing
                        variant: VeltoButton.Text
                        text: S.t("device_remove", S.language)
                        Accessible.description: card.title
                        onClicked: {
                            confirm.hwid = card.hwid
                            confirm.open()
                        }
                    }
                }
            }
        }
    }

    ConfirmDialog {
        id: confirm
        objectName: "removeConfirm"
        property string hwid
        text: S.t("device_remove_q", S.language)
        confirmText: S.t("device_remove", S.language)
        emphasised: true
        // Cancelled or dismissed, nothing is sent.
        onConfirmed: controller.remove(hwid)
    }
    Snack { id: snack }
}
