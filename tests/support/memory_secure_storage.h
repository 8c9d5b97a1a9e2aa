#pragma once

#include "gate.h"
#include "platform/secure_storage.h"

#include <QMap>

namespace velto::testing {

// Secure storage held in memory. `failing` makes every call fail as a locked keychain would;
// a `readGate` holds every read until it opens.
class MemorySecureStorage final : public SecureStorage {
public:
    Task<std::optional<QString>> read(QString key) override;
    Task<> write(QString key, QString value) override;
    Task<> remove(QString key) override;

    QMap<QString, QString> entries;
    bool failing = false;
    Gate *readGate = nullptr;
};

} // namespace velto::testing
