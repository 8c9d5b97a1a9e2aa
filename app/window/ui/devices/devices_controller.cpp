/*
 * Loads the device list with its limit from the account service. It removes a device on request,
 * then always reloads the list unless the page is gone.
 */
#include "ui/devices/devices_controller.h"

namespace velto {

QString DevicesController::countLine() const {
    // A limit of zero or less counts as none, so there is no count line.
    if (limit_ <= 0) return {};
    return QString::number(devices_.rowCount()) + QLatin1Char(' ') + t(u"devices_of") + QLatin1Char(' ') +
           QString::number(limit_);
}

Task<> DevicesController::fetch() {
    QPointer<DevicesController> self(this);
    DevicesInfo info = co_await context()->account().devices();
    if (!self) co_return;
    limit_ = info.deviceLimit;
    // This device's id and label let the model mark its row; listChanged() makes the page reread
    // the count and emptiness.
    devices_.reset(std::move(info.devices), context()->deviceId(), t(u"device_this"));
    emit listChanged();
}

void DevicesController::remove(const QString &hwid) { startDetached(runRemove(hwid), "device removal"); }

Task<> DevicesController::runRemove(QString hwid) {
    QPointer<DevicesController> self(this);
    AccountClient &account = context()->account();
    auto removal = [&account, hwid]() -> Task<> { co_await account.deleteDevice(hwid); };
    co_await runNoticed(QStringLiteral("remove"), removal);
    // Reloads whatever the removal gave, unless the page went away during it.
    if (self) co_await runLoad();
}

} // namespace velto
