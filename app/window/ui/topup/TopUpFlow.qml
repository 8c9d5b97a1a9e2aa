import QtQuick
import Velto

// The balance top-up as a page starts it: the methods are loaded first; then the sheet, or a
// notice of why there is none. A payment page opened ends in the caller's closing notice.
Item {
    id: flow
    required property AppContext context
    readonly property bool loading: controller.busy && !sheet.opened
    property string afterText
    signal notice(string text)

    // `amountKopeks` below 0: none to pre-fill; `afterText` empty: the usual closing notice.
    function open(amountKopeks, afterText) {
        flow.afterText = afterText
        controller.start(amountKopeks)
    }

    TopUpController {
        id: controller
        context: flow.context
        onReady: sheet.open()
        onUnavailable: text => flow.notice(text)
        onPaid: {
            sheet.close()
            flow.notice(flow.afterText !== "" ? flow.afterText : S.t("topup_after", S.language))
        }
    }
    TopUpSheet { id: sheet; controller: controller; onClosed: controller.dismiss() }
}
