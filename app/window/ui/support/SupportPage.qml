import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velto

// The support desk: the user's tickets, continuing one or starting a new one, the servers'
// state and the support bot. Replies seen here clear the home screen's badge.
NavigatedPage {
    id: page
    required property AppContext context
    destination: "support"

    SupportController {
        id: controller
        context: page.context
        onOpenTicket: id => page.openTicket(id)
        onNewTicket: newTicketSheet.createObject(page).open()
    }
    StackView.onRemoved: controller.leave()
    // Back from a ticket: the list as it now is.
    property bool wentToTicket: false
    StackView.onDeactivated: wentToTicket = true
    StackView.onActivated: if (wentToTicket) { wentToTicket = false; controller.reload() }
    function openTicket(id) { page.StackView.view.push(ticketPage, { ticketId: id }) }

    actions: AppBarButton {
        icon.source: "qrc:/Velto/assets/icons/refresh.svg"
        tip: S.t("refresh", S.language)
        onClicked: controller.reload()
    }

    LoadState { loading: controller.loading }
    TabPage {
        anchors.fill: parent
        visible: !controller.loading

        VeltoButton {
            objectName: "supportMain"
            symbol: "pencil"
            text: controller.mainLabel
            enabled: controller.canStart
            Layout.fillWidth: true
            onClicked: controller.start()
        }
        VeltoLabel {
            visible: text !== ""
            text: controller.message !== "" ? controller.message : (controller.empty ? S.t("support_empty", S.language) : "")
            font: Theme.bodyMedium
            color: Theme.secondaryText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
            Accessible.name: text
        }
        Repeater {
            model: controller.tickets
            ItemDelegate {
                required property var ticketId
                required property string title
                required property string subtitle
                required property bool answered
                objectName: "ticket"
                Layout.fillWidth: true
                padding: 14
                Accessible.role: Accessible.Button
                Accessible.name: title
                Accessible.description: subtitle
                Accessible.onPressAction: clicked()
                onClicked: page.openTicket(ticketId)
                background: Rectangle { radius: 12; color: Theme.surface; border.color: Theme.outline }
                contentItem: RowLayout {
                    spacing: 12
                    ColumnLayout {
                        spacing: 2
                        Layout.fillWidth: true
                        VeltoLabel { text: title; font: Theme.bodyLarge; color: Theme.mainText; elide: Text.ElideRight; Layout.fillWidth: true }
                        VeltoLabel {
                            text: subtitle
                            font: Theme.bodyMedium
                            color: Theme.secondaryText
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                    }
                    Icon { visible: answered; symbol: "chat_unread"; size: 22; color: Theme.success; Accessible.name: S.t("ticket_answered", S.language) }
                }
            }
        }
        VeltoButton {
            objectName: "serverStatusRow"
            variant: VeltoButton.Text
            symbol: "signal"
            text: S.t("status_page", S.language)
            Layout.alignment: Qt.AlignHCenter
            onClicked: page.navigator.open("server_status")
        }
        VeltoButton {
            objectName: "supportBot"
            variant: VeltoButton.Text
            symbol: "send"
            text: S.t("support_tg", S.language)
            Layout.alignment: Qt.AlignHCenter
            onClicked: controller.openBot()
        }
    }

    Component {
        id: newTicketSheet
        NewTicketSheet {
            context: page.context
            onCreated: id => page.openTicket(id)
            onClosed: controller.reload()
        }
    }
    Component { id: ticketPage; TicketPage { context: page.context; navigator: page.navigator } }
}
