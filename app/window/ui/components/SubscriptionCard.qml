import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velto

// The subscription: its name, time left, traffic, and the one button that fits.
Rectangle {
    id: card
    required property AppState appState
    required property Navigator navigator
    signal notice(string text)

    SubscriptionCardModel { id: sub; state: card.appState }
    color: Theme.surface
    radius: 12
    border.width: 1
    border.color: Theme.tone(sub.borderTone, Theme.outline)
    implicitHeight: column.implicitHeight + 32

    // The plan and its one button side by side; the traffic under them across the whole card.
    ColumnLayout {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 16 }
        spacing: 12
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                VeltoLabel {
                    text: sub.title
                    font: Theme.titleMedium
                    color: Theme.mainText
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                    Accessible.name: text
                    Accessible.description: "sub_title"
                }
                VeltoLabel {
                    visible: text !== ""
                    text: sub.line
                    font: Theme.bodyMedium
                    color: Theme.secondaryText
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                    Accessible.name: text
                    Accessible.description: "sub_line"
                }
            }
            VeltoButton {
                objectName: "subscriptionButton"
                readonly property int kind: sub.action
                text: sub.actionText
                variant: kind === SubscriptionCardModel.Trial || kind === SubscriptionCardModel.RenewFilled
                         ? VeltoButton.Filled : VeltoButton.Tonal
                Layout.alignment: Qt.AlignVCenter
                Layout.maximumWidth: 220
                Accessible.description: "sub_button"
                onClicked: {
                    if (kind === SubscriptionCardModel.Trial) sub.activateTrial()
                    else if (kind === SubscriptionCardModel.GetSub) card.navigator.open("purchase")
                    else card.navigator.open("renewal")
                }
            }
        }
        TrafficCard { appState: card.appState; Layout.fillWidth: true; onNotice: text => card.notice(text) }
        VeltoLabel {
            visible: sub.endsSoon
            text: S.t("ends_soon", S.language)
            color: Theme.warning
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Accessible.name: text
        }
    }
}
