import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velto

// How to connect a device without this app: the subscription's link as a QR code and as text,
// and the hand-over to the Happ client.
NavigatedPage {
    id: page
    required property AppContext context
    destination: "other_device"

    OtherDeviceController {
        id: controller
        context: page.context
        onNotice: text => snack.show(text)
    }

    LoadState { id: load; loading: controller.loading; failure: controller.message; onRetry: controller.reload() }
    TabPage {
        anchors.fill: parent
        visible: load.ready
        VeltoLabel {
            text: S.t("other_device_hint", S.language)
            font: Theme.bodyMedium
            color: Theme.secondaryText
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Accessible.name: text
        }
        VeltoLabel {
            visible: controller.link === ""
            text: S.t("link_hidden", S.language)
            font: Theme.bodyMedium
            color: Theme.secondaryText
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Accessible.name: text
        }
        // On whole pixels, so the code's modules stay sharp.
        Item {
            visible: controller.link !== ""
            Layout.fillWidth: true
            implicitHeight: qr.height
            QrCode {
                id: qr
                objectName: "qrCode"
                x: Math.round((parent.width - width) / 2)
                width: implicitWidth
                height: implicitHeight
                text: controller.link
                Accessible.role: Accessible.Graphic
                Accessible.name: S.t("other_device", S.language)
            }
        }
        TextEdit {
            objectName: "shareLink"
            visible: controller.link !== ""
            text: controller.link
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.WrapAnywhere
            horizontalAlignment: TextEdit.AlignHCenter
            font: Theme.bodySmall
            color: Theme.mainText
            selectionColor: Theme.secondary
            Layout.fillWidth: true
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        VeltoButton {
            objectName: "copyLink"
            visible: controller.link !== ""
            variant: VeltoButton.Outlined
            symbol: "copy"
            text: S.t("ref_copy", S.language)
            Layout.alignment: Qt.AlignHCenter
            onClicked: controller.copy()
        }
        VeltoButton {
            objectName: "openHapp"
            visible: controller.happLink !== ""
            symbol: "open"
            text: S.t("open_happ", S.language)
            Layout.alignment: Qt.AlignHCenter
            onClicked: controller.openHapp()
        }
    }
    Snack { id: snack }
}
