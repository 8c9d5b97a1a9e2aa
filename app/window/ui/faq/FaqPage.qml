import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velto

// The frequently asked questions, each opening on its own; a way to ask again when none came.
NavigatedPage {
    id: page
    required property AppContext context
    destination: "faq"
    // The bar's title here is this text in every language.
    title: "Частые вопросы"

    FaqController { id: controller; context: page.context }

    LoadState { loading: controller.loading }
    VeltoButton {
        objectName: "faqRetry"
        anchors.centerIn: parent
        visible: controller.retryShown
        variant: VeltoButton.Text
        text: S.t("faq_retry", S.language)
        onClicked: controller.reload()
    }
    TabPage {
        anchors.fill: parent
        visible: !controller.loading && !controller.retryShown
        Repeater {
            model: controller.items
            delegate: Rectangle {
                id: card
                required property string title
                required property string content
                property bool open: false
                objectName: "faqItem"
                Layout.fillWidth: true
                implicitHeight: column.implicitHeight
                radius: 12
                color: Theme.surface
                border.color: Theme.outline
                clip: true
                ColumnLayout {
                    id: column
                    width: parent.width
                    spacing: 0
                    ItemDelegate {
                        objectName: "faqTitle"
                        Layout.fillWidth: true
                        Accessible.role: Accessible.Button
                        Accessible.name: card.title
                        Accessible.onPressAction: clicked()
                        onClicked: card.open = !card.open
                        contentItem: RowLayout {
                            spacing: 12
                            VeltoLabel {
                                text: card.title
                                font: Theme.titleMedium
                                color: Theme.mainText
                                wrapMode: Text.Wrap
                                Layout.fillWidth: true
                            }
                            Icon {
                                symbol: "chevron"
                                size: 20
                                color: Theme.secondaryText
                                rotation: card.open ? 270 : 90
                            }
                        }
                    }
                    VeltoLabel {
                        objectName: "faqContent"
                        visible: card.open
                        text: card.content
                        font: Theme.bodyMedium
                        color: Theme.secondaryText
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                        Layout.leftMargin: 16
                        Layout.rightMargin: 16
                        Layout.bottomMargin: 16
                        Accessible.name: text
                    }
                }
            }
        }
    }
}
