/*
 * Gives the device an identifier kept in secure storage: hwid returns the stored one or makes and
 * stores a new one, and load wraps it in DeviceInfo with OS details and the app version.
 */
#include "vpn/device_identity.h"

#include "platform/os_info.h"

#include <QRandomGenerator>

namespace velto {
namespace {
const QString kHwidKey = QStringLiteral("velto_hwid");
}

DeviceIdentity::DeviceIdentity(SecureStorage &storage) : storage_(storage) {}

QString DeviceIdentity::newId() {
    QString id;
    id.reserve(16);
    for (int i = 0; i < 8; ++i) {
        // QRandomGenerator::system() draws from the operating system's secure source.
        quint32 byte = QRandomGenerator::system()->bounded(256u);
        // Each byte from 0 to 255 gives two hex digits, e.g. 10 becomes "0a", so eight bytes make
        // 16.
        id += QString::number(byte, 16).rightJustified(2, u'0');
    }
    return id;
}

Task<QString> DeviceIdentity::hwid() {
    std::optional<QString> stored = co_await storage_.read(kHwidKey);
    // An empty stored value is treated as missing and replaced.
    if (stored && !stored->isEmpty()) co_return *stored;
    QString id = newId();
    co_await storage_.write(kHwidKey, id);
    co_return id;
}

Task<DeviceInfo> DeviceIdentity::load() {
    QString id = co_await hwid();
    co_return DeviceInfo{id, deviceOs(), osVersion(), QStringLiteral("unknown"), QString::fromLatin1(kAppVersion)};
}

} // namespace velto
