#include "ui/other_device/other_device_controller.h"

#include "log/log.h"

namespace velto {

bool OtherDeviceController::handsOverToHapp(const QUrl &link) {
    // Any other scheme would have the system open whatever the service names: a local file, a
    // share on the network, a search of the disk.
    return link.isValid() && !link.host().isEmpty() &&
           (link.scheme() == QStringLiteral("happ") || link.scheme() == QStringLiteral("https"));
}

Task<> OtherDeviceController::fetch() {
    QPointer<OtherDeviceController> self(this);
    const ConnectionLink answer = co_await context()->account().connectionLink();
    if (!self) co_return;
    link_ = answer.shareable().value_or(QString());
    const QString happ = answer.happLink.value_or(QString());
    happLink_ = handsOverToHapp(QUrl(happ)) ? happ : QString();
    emit linkChanged();
}

void OtherDeviceController::copy() {
    if (link_.isEmpty() || !context()) return;
    context()->copyText()(link_);
    emit notice(t(u"ref_copied"));
}

void OtherDeviceController::openHapp() {
    if (happLink_.isEmpty() || !context()) return;
    const QUrl url(happLink_);
    // The system's opener prints a link it could not open, and this one holds the subscription's.
    const HiddenFromLog hidden({happLink_, url.toString(), QString::fromUtf8(url.toEncoded()), link_});
    context()->openUrl()(url);
}

} // namespace velto
