/*
 * Loads the account's connection link for the other-device page and lets the user copy it or open
 * the Happ link. fetch stores both links, with empty text where the answer has none, and copy and
 * openHapp do nothing while their link is empty.
 */
#include "ui/other_device/other_device_controller.h"

namespace velto {

Task<> OtherDeviceController::fetch() {
    QPointer<OtherDeviceController> self(this);
    const ConnectionLink answer = co_await context()->account().connectionLink();
    if (!self) co_return;
    link_ = answer.shareable().value_or(QString());
    happLink_ = answer.happLink.value_or(QString());
    emit linkChanged();
}

void OtherDeviceController::copy() {
    if (link_.isEmpty() || !context()) return;
    context()->copyText()(link_);
    emit notice(t(u"ref_copied"));
}

void OtherDeviceController::openHapp() {
    if (happLink_.isEmpty() || !context()) return;
    context()->openUrl()(QUrl(happLink_));
}

} // namespace velto
