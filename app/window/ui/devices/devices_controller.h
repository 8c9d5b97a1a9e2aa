#pragma once

#include "ui/devices/devices_model.h"
#include "ui/load_page_controller.h"

#include <QtQml/qqmlregistration.h>

#include <cstdint>

namespace velto {

// The devices page: the devices bound to the subscription with the limit, and the removal of
// the others. The list is asked again after every removal the user confirmed, refused or not.
class DevicesController : public LoadPageController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(velto::DevicesModel *devices READ devices CONSTANT)
    Q_PROPERTY(QString countLine READ countLine NOTIFY listChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY listChanged)
    Q_PROPERTY(bool removing READ removing NOTIFY busyChanged)

public:
    using LoadPageController::LoadPageController;

    DevicesModel *devices() { return &devices_; }
    // "2 of 3" with a limit; empty without one.
    QString countLine() const;
    bool empty() const { return devices_.rowCount() == 0; }
    bool removing() const { return isBusy(QStringLiteral("remove")); }

    // The user confirmed the removal of a device.
    Q_INVOKABLE void remove(const QString &hwid);
    // A refusal goes to the snack bar; the list is asked again either way.
    Task<> runRemove(QString hwid);

signals:
    void listChanged();

protected:
    Task<> fetch() override;

private:
    DevicesModel devices_;
    std::int64_t limit_ = 0;
};

} // namespace velto
