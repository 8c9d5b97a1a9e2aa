#pragma once

#include "async/task.h"
#include "platform/secure_storage.h"

#include <QString>

namespace velto {

inline constexpr const char *kAppVersion = VELTO_APP_VERSION;

// What every subscription request says about this device.
struct DeviceInfo {
    QString hwid;
    QString deviceOs;
    QString osVersion;
    QString deviceModel;
    QString appVersion;
};

// The device identifier, made once per user account and kept in secure storage.
class DeviceIdentity {
public:
    explicit DeviceIdentity(SecureStorage &storage);

    Task<DeviceInfo> load();
    Task<QString> hwid();
    // 16 lower-case hexadecimal digits from a secure random source.
    static QString newId();

private:
    SecureStorage &storage_;
};

} // namespace velto
