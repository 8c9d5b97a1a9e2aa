#pragma once

#include "api/http.h"
#include "async/task.h"
#include "platform/settings.h"
#include "vpn/device_identity.h"
#include "vpn/subscription_source.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace velto {

// Downloads the subscription body (with one retry on the fallback host) and the AmneziaWG
// server list, identifying the device with its headers.
class SubscriptionClient final : public SubscriptionSource {
public:
    SubscriptionClient(DeviceInfo device, const Settings &settings);

    // The body after a trial parse; throws the failure of the last attempt.
    Task<std::string> fetchBody(QString url) override;
    // Never throws for a failed download: no locations then.
    Task<std::vector<Location>> fetchAwg(QString url) override;

    // The same subscription on the fallback host under "/sub"; absent for a URL on any other
    // host than `subHost`. Hosts are "host" or "host:port".
    static std::optional<QString> cdnFallback(const QString &url, const QString &subHost, const QString &fallbackHost);

    DeviceInfo device;

private:
    Task<std::string> fetchBodyOnce(QString url);
    QByteArray userAgent() const;

    HttpClient http_;
    QString subHost_;
    QString fallbackHost_;
    QString site_;
};

} // namespace velto
