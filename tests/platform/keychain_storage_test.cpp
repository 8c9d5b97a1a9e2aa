// Runs against a real Secret Service (see scripts/with-secret-service).
#include "platform/keychain_storage.h"

#include "auth/token_store.h"
#include "complete.h"
#include "vpn/device_identity.h"

#include <QUuid>
#include <gtest/gtest.h>

namespace velto {
namespace {

using testing::complete;

// Each run gets a service name of its own so runs cannot see each other's entries.
QString uniqueService() {
    return QStringLiteral("Velto VPN test ") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

TEST(KeychainStorage, KeepsReplacesAndDeletesEntries) {
    KeychainStorage storage(uniqueService());
    EXPECT_EQ(complete(storage.read("velto_tokens")), std::nullopt);

    complete(storage.write("velto_tokens", "first"));
    complete(storage.write("velto_hwid", "0123456789abcdef"));
    EXPECT_EQ(complete(storage.read("velto_tokens")), QStringLiteral("first"));

    const QString unicode = QStringLiteral(R"({"access_token":"ключ ✓ 🔑","refresh_token":"r"})");
    complete(storage.write("velto_tokens", unicode));
    EXPECT_EQ(complete(storage.read("velto_tokens")), unicode);

    complete(storage.remove("velto_tokens"));
    EXPECT_EQ(complete(storage.read("velto_tokens")), std::nullopt);
    EXPECT_EQ(complete(storage.read("velto_hwid")), QStringLiteral("0123456789abcdef"));
    EXPECT_NO_THROW(complete(storage.remove("velto_tokens"))); // already gone
}

TEST(KeychainStorage, ServesTheTokenStoreAndTheDeviceIdentity) {
    const QString service = uniqueService();
    KeychainStorage storage(service);
    SecureTokenStore tokens(storage);
    complete(tokens.write(AuthTokens{"access", "refresh", 3600}));
    EXPECT_EQ(complete(tokens.read()), (AuthTokens{"access", "refresh", 3600}));

    QString hwid = complete(DeviceIdentity(storage).hwid());
    // A second start, with a new storage object, finds the same entries.
    KeychainStorage again(service);
    EXPECT_EQ(complete(DeviceIdentity(again).hwid()), hwid);
    complete(SecureTokenStore(again).clear());
    EXPECT_EQ(complete(tokens.read()), std::nullopt);
}

} // namespace
} // namespace velto
