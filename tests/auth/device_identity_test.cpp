/*
 * Checks the device identifier. New identifiers are 16 lower-case hex digits, and 200 of them are
 * all distinct. The identifier is made once and kept in secure storage under one key, and an empty
 * stored value is replaced. The device description reports the platform name, a fixed model and
 * the app version, and storage failures reach the caller.
 */
#include "vpn/device_identity.h"

#include "memory_secure_storage.h"

#include <QRegularExpression>
#include <QSet>
#include "complete.h"

#include <gtest/gtest.h>

namespace velto {
namespace {

using testing::complete;
using testing::MemorySecureStorage;

TEST(DeviceIdentity, NewIdentifiersAreSixteenLowerCaseHexDigits) {
    const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{16}$"));
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        QString id = DeviceIdentity::newId();
        EXPECT_TRUE(pattern.match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
    }
    // Collecting the identifiers in a set makes any duplicate show up as a size below 200.
    EXPECT_EQ(seen.size(), 200);
}

TEST(DeviceIdentity, IsMadeOnceAndKept) {
    MemorySecureStorage storage;
    QString first = complete(DeviceIdentity(storage).hwid());
    EXPECT_EQ(storage.entries.value("velto_hwid"), first);
    // A later start reads the same identifier.
    EXPECT_EQ(complete(DeviceIdentity(storage).hwid()), first);
}

TEST(DeviceIdentity, AnEmptyStoredIdentifierIsReplaced) {
    MemorySecureStorage storage;
    // An empty stored value counts as absent, so a new 16-digit identifier is made and written
    // back.
    storage.entries.insert("velto_hwid", "");
    QString id = complete(DeviceIdentity(storage).hwid());
    EXPECT_EQ(id.size(), 16);
    EXPECT_EQ(storage.entries.value("velto_hwid"), id);
}

TEST(DeviceIdentity, DescribesThisDevice) {
    MemorySecureStorage storage;
    storage.entries.insert("velto_hwid", "00ff00ff00ff00ff");
    // The stored identifier is used as it is, with no check on its format.
    DeviceInfo info = complete(DeviceIdentity(storage).load());
    EXPECT_EQ(info.hwid, QStringLiteral("00ff00ff00ff00ff"));
#if defined(Q_OS_WIN)
    EXPECT_EQ(info.deviceOs, QStringLiteral("windows"));
#else
    EXPECT_EQ(info.deviceOs, QStringLiteral("linux"));
#endif
    EXPECT_FALSE(info.osVersion.isEmpty());
    EXPECT_EQ(info.deviceModel, QStringLiteral("unknown"));
    EXPECT_EQ(info.appVersion, QString::fromLatin1(kAppVersion));
}

TEST(DeviceIdentity, StorageFailuresReachTheCaller) {
    MemorySecureStorage storage;
    storage.failing = true;
    EXPECT_THROW(complete(DeviceIdentity(storage).load()), SecureStorageError);
}

} // namespace
} // namespace velto
