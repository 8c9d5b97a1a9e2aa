#pragma once

#include "platform/secure_storage.h"

namespace velto {

// The system keychain through QtKeychain: Credential Manager on Windows, the Secret Service
// on Linux. Entries live under the service name "Velto VPN".
class KeychainStorage final : public SecureStorage {
public:
    explicit KeychainStorage(QString service = QStringLiteral("Velto VPN"));

    Task<std::optional<QString>> read(QString key) override;
    Task<> write(QString key, QString value) override;
    Task<> remove(QString key) override;

private:
    QString service_;
};

} // namespace velto
