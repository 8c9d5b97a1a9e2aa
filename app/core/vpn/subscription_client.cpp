/*
 * Fetches the user's subscription body and the AmneziaWG server list over HTTP, identifying the
 * device in headers. fetchBody hides the link's token in logs and tries the link once. After a
 * download failure it retries once on the URL that cdnFallback builds. A body counts as received
 * only once parseSubscription accepts it. fetchAwg sends the same token to the site's AmneziaWG
 * endpoint and returns no locations after an ordinary failure.
 */
#include "vpn/subscription_client.h"

#include "json/json.h"

#include "log/redaction.h"

#include <QUrl>

#include <chrono>
#include <exception>

namespace velto {
namespace {

using namespace std::chrono_literals;

// Each request gets this limit of its own, so fetchBody's two attempts may together take up to
// twice as long.
constexpr std::chrono::milliseconds kLimit = 10s;

// The failures a download can end with; anything else is a fault of the program.
bool ordinary(const std::exception &failure) {
    // Decides by dynamic type alone. These four types are the ones that make fetchBody try the
    // fallback and make fetchAwg end with an empty list.
    return dynamic_cast<const NetworkError *>(&failure) || dynamic_cast<const HttpStatusError *>(&failure) ||
           dynamic_cast<const FormatError *>(&failure) || dynamic_cast<const ResponseTooLarge *>(&failure);
}

// "host" or "host:port" as a URL authority.
QUrl authority(const QString &hostSetting) { return QUrl(QStringLiteral("//") + hostSetting); }

std::vector<Location> awgLocations(const HttpResponse &answer) {
    std::vector<Location> locations;
    // A non-200 answer, a document that is not an object or a missing "servers" array gives no
    // locations rather than an error. Entries without text "conf" and "name" are skipped one by
    // one.
    if (answer.status != 200) return locations;
    const Json document = parseJson(std::string_view(answer.body.constData(), std::size_t(answer.body.size())));
    if (!document.is_object()) return locations;
    auto servers = document.find("servers");
    if (servers == document.end() || !servers->is_array()) return locations;
    for (const Json &server : *servers) {
        if (!server.is_object()) continue;
        auto conf = server.find("conf"), name = server.find("name");
        if (conf == server.end() || name == server.end() || !conf->is_string() || !name->is_string()) continue;
        locations.push_back(awgLocation(conf->get<std::string>(), QString::fromStdString(name->get<std::string>())));
    }
    return locations;
}

// A subscription link's last segment is the user's token: wherever the link is logged, it is hidden.
void hideTokenOf(const QString &url) {
    const QStringList segments = QUrl(url, QUrl::TolerantMode).path().split(u'/', Qt::SkipEmptyParts);
    if (!segments.isEmpty()) hideInLogs(segments.last());
}

} // namespace

SubscriptionClient::SubscriptionClient(DeviceInfo device, const Settings &settings)
    : device(std::move(device)), http_(settings.caFile), subHost_(settings.subHost),
      fallbackHost_(settings.subFallbackHost), site_(settings.site) {}

QByteArray SubscriptionClient::userAgent() const {
    return ("VeltoVPN/" + device.appVersion + "/" + device.deviceOs).toUtf8();
}

Task<std::string> SubscriptionClient::fetchBodyOnce(QString url) {
    HttpRequest request;
    request.url = QUrl(url, QUrl::TolerantMode);
    request.headers = {{"User-Agent", userAgent()},
                       {"X-Hwid", device.hwid.toUtf8()},
                       {"X-Device-Os", device.deviceOs.toUtf8()},
                       {"X-Ver-Os", device.osVersion.toUtf8()},
                       {"X-Device-Model", device.deviceModel.toUtf8()},
                       {"Accept", "application/json"}};
    request.totalLimit = kLimit;
    const HttpResponse answer = co_await http_.send(std::move(request));
    if (answer.status != 200) {
        throw HttpStatusError(answer.status, Failure(FailureCode::SubscriptionHttp,
                                                     {{QStringLiteral("status"), QString::number(answer.status)}}));
    }
    std::string body = answer.body.toStdString();
    // The result is discarded: the parse only makes a malformed body throw here, so it counts as a
    // failed attempt and can lead to the fallback.
    parseSubscription(body);
    co_return body;
}

Task<std::string> SubscriptionClient::fetchBody(QString url) {
    hideTokenOf(url);
    std::exception_ptr first;
    try {
        std::string body = co_await fetchBodyOnce(url);
        co_return body;
    } catch (const std::exception &failure) {
        // Anything other than the four download failures propagates at once, without trying the
        // fallback.
        if (!ordinary(failure)) throw;
        first = std::current_exception();
    }
    const std::optional<QString> fallback = cdnFallback(url, subHost_, fallbackHost_);
    // With no fallback URL the first failure is rethrown; when the fallback is tried, its own
    // failure is the one that propagates.
    if (!fallback) std::rethrow_exception(first);
    std::string body = co_await fetchBodyOnce(*fallback);
    co_return body;
}

std::optional<QString> SubscriptionClient::cdnFallback(const QString &url, const QString &subHost,
                                                       const QString &fallbackHost) {
    const QUrl original(url, QUrl::TolerantMode);
    const QUrl sub = authority(subHost), fallback = authority(fallbackHost);
    if (!original.isValid() || original.host().isEmpty() || sub.host().isEmpty() || fallback.host().isEmpty()) {
        return std::nullopt;
    }
    const int defaultPort = original.scheme() == u"http" ? 80 : 443;
    if (original.host().compare(sub.host(), Qt::CaseInsensitive) != 0) return std::nullopt;
    if (sub.port() != -1 && original.port(defaultPort) != sub.port()) return std::nullopt;
    QUrl moved = original;
    moved.setHost(fallback.host());
    // When the fallback setting has no port, any explicit port of the original URL is kept.
    if (fallback.port() != -1) moved.setPort(fallback.port());
    moved.setPath(QStringLiteral("/sub") + original.path(QUrl::FullyEncoded), QUrl::TolerantMode);
    return moved.toString(QUrl::FullyEncoded);
}

Task<std::vector<Location>> SubscriptionClient::fetchAwg(QString url) {
    hideTokenOf(url);
    const QStringList segments = QUrl(url, QUrl::TolerantMode).path().split(u'/', Qt::SkipEmptyParts);
    if (segments.isEmpty()) co_return std::vector<Location>{};
    HttpRequest request;
    request.url = QUrl(site_ + QStringLiteral("/api/awg/config"));
    // The token is percent-encoded, so the sub parameter carries it intact even when it holds
    // reserved characters.
    request.url.setQuery(QStringLiteral("sub=") + QString::fromLatin1(QUrl::toPercentEncoding(segments.last())),
                         QUrl::StrictMode);
    request.headers = {{"User-Agent", userAgent()}, {"X-Hwid", device.hwid.toUtf8()}};
    request.totalLimit = kLimit;
    std::vector<Location> locations;
    try {
        const HttpResponse answer = co_await http_.send(std::move(request));
        locations = awgLocations(answer);
    } catch (const std::exception &failure) {
        if (!ordinary(failure)) throw;
    }
    co_return locations;
}

} // namespace velto
