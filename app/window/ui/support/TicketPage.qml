import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velto

// One ticket's conversation: the team's messages at the left, the user's at the right, and the
// reply box while the ticket takes replies. Texts are shown as they were written, never as markup.
NavigatedPage {
    id: page
    required property AppContext context
    property alias ticketId: controller.ticketId
    destination: "support"
    title: controller.title

    TicketController {
        id: controller
        context: page.context
        onNotice: text => snack.show(text)
        onReplied: reply.text = ""
    }

    LoadState { loading: controller.loading && !controller.loaded; failure: controller.loaded ? "" : controller.message; onRetry: controller.reload() }
    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        visible: controller.loaded
        spacing: 8
        ListView {
            id: thread
            objectName: "thread"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 8
            model: controller.messages
            ScrollBar.vertical: ScrollBar {}
            // Opens at the newest message and follows new ones while the reader is at the end;
            // one who scrolled back to read keeps the place.
            property bool following: true
            onMovementEnded: following = atYEnd
            onCountChanged: if (following) Qt.callLater(() => thread.positionViewAtEnd())
            delegate: Item {
                required property string text
                required property bool fromTeam
                width: thread.width
                implicitHeight: bubble.height
                Rectangle {
                    id: bubble
                    width: bubbleText.width + 28
                    height: bubbleText.implicitHeight + 20
                    x: fromTeam ? 0 : parent.width - width
                    radius: 14
                    color: fromTeam ? Theme.selectedSurface : Theme.secondary
                    VeltoLabel {
                        id: bubbleText
                        x: 14
                        y: 10
                        // As wide as the text's longest line, up to the bubble's 340.
                        width: Math.min(Math.ceil(natural.implicitWidth), Math.min(340, thread.width - 24) - 28)
                        text: parent.parent.text
                        wrapMode: Text.Wrap
                        font: Theme.bodyMedium
                        color: Theme.mainText
                        Accessible.name: text === "" ? " " : text
                        VeltoText { id: natural; visible: false; text: bubbleText.text; font: bubbleText.font }
                    }
                }
            }
        }
        VeltoLabel {
            visible: controller.loaded && !controller.canReply
            text: S.t("support_closed", S.language)
            font: Theme.bodyMedium
            color: Theme.secondaryText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
            Accessible.name: text
        }
        RowLayout {
            visible: controller.canReply
            Layout.fillWidth: true
            spacing: 8
            TextArea {
                id: reply
                objectName: "replyField"
                placeholderText: S.t("support_reply", S.language)
                placeholderTextColor: Theme.secondaryText
                font: Theme.bodyLarge
                color: Theme.mainText
                wrapMode: TextEdit.Wrap
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(Math.max(implicitHeight, 44), 4 * 22 + 20)
                leftPadding: 14; rightPadding: 14; topPadding: 10; bottomPadding: 10
                background: Rectangle { color: Theme.selectedSurface; radius: 22; border.color: reply.activeFocus ? Theme.primary : Theme.outline }
                Accessible.name: S.t("support_reply", S.language)
            }
            ToolButton {
                objectName: "replySend"
                icon.source: "qrc:/Velto/assets/icons/send.svg"
                icon.color: Theme.primary
                enabled: !controller.sending
                Accessible.name: S.t("support_send", S.language)
                Accessible.onPressAction: clicked()
                onClicked: controller.reply(reply.text)
            }
        }
    }
    Snack { id: snack }
}
