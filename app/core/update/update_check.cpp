/*
 * Fetches the site's version file as JSON within an eight-second limit and turns it into an
 * AppUpdate only when its version is strictly newer than the app's. check sends the request and
 * passes a 200 body to fromVersionFile. That function picks the version member and the page to
 * offer, and compares versions through compareVersions, which compares dotted versions part by
 * part. Network, size and format errors are swallowed, so a failed check looks the same as nothing
 * newer.
 */
#include "update/update_check.h"

#include "vpn/device_identity.h"

#include <QStringList>

#include <algorithm>
#include <chrono>
#include <vector>

namespace velto {
namespace {

using namespace std::chrono_literals;

// The whole request, from connecting to the last body byte, must finish within this.
constexpr std::chrono::milliseconds kLimit = 8s;

// Each dot-separated part keeps only its digits, so "2.10-beta" gives {2, 10}. A part with no
// digits, or too many to fit, counts as 0, and an empty string gives {0}.
std::vector<qlonglong> versionParts(const QString &version) {
    std::vector<qlonglong> parts;
    for (const QString &part : version.split(u'.')) {
        QString digits;
        for (QChar c : part) {
            if (c >= u'0' && c <= u'9') digits += c;
        }
        bool ok = false;
        const qlonglong number = digits.toLongLong(&ok);
        parts.push_back(ok ? number : 0);
    }
    return parts;
}

// Absent when the key is missing or holds a non-string, so a numeric "version": 2 counts as no
// version.
std::optional<QString> textMember(const Json &file, const char *key) {
    auto it = file.find(key);
    if (it == file.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

UpdateChecker::UpdateChecker(const Settings &settings)
    : url_(settings.site + QStringLiteral("/dl/version.json")),
      downloadPage_(settings.site + QStringLiteral("/download")), http_(settings.caFile) {}

int UpdateChecker::compareVersions(const QString &version, const QString &ownVersion) {
    const std::vector<qlonglong> given = versionParts(version), own = versionParts(ownVersion);
    // Missing parts count as 0, so "1.2" equals "1.2.0". Parts compare as numbers, so "1.10"
    // against "1.9" meets 10 > 9 and returns 1.
    for (std::size_t i = 0; i < std::max(given.size(), own.size()); ++i) {
        const qlonglong a = i < given.size() ? given[i] : 0, b = i < own.size() ? own[i] : 0;
        if (a != b) return a > b ? 1 : -1;
    }
    return 0;
}

std::optional<AppUpdate> UpdateChecker::fromVersionFile(const Json &file, const QUrl &downloadPage,
                                                        const QString &own) {
    if (!file.is_object()) return std::nullopt;
    auto latest = file.find("latest");
    // A null or absent "latest" falls back to "version"; a "latest" that is present but not a
    // string gives no version and no fallback.
    const std::optional<QString> version =
        latest == file.end() || latest->is_null() ? textMember(file, "version") : textMember(file, "latest");
    // Less than 1 rejects both equal and older versions, so only a strictly newer one is offered.
    if (!version || compareVersions(*version, own) < 1) return std::nullopt;
    QUrl page = downloadPage;
    if (const std::optional<QString> url = textMember(file, "url")) {
        const QUrl offered(*url, QUrl::StrictMode);
        // A url that fails strict parsing, is not https or has no host leaves the site's download
        // page in place.
        if (offered.isValid() && offered.scheme() == u"https" && !offered.host().isEmpty()) page = offered;
    }
    return AppUpdate{*version, page};
}

Task<std::optional<AppUpdate>> UpdateChecker::check() {
    HttpRequest request;
    request.url = url_;
    request.totalLimit = kLimit;
    std::optional<AppUpdate> update;
    try {
        const HttpResponse answer = co_await http_.send(std::move(request));
        if (answer.status == 200) {
            update = fromVersionFile(
                parseJson(std::string_view(answer.body.constData(), std::size_t(answer.body.size()))), downloadPage_);
        }
    } catch (const NetworkError &) {
    } catch (const ResponseTooLarge &) {
    } catch (const FormatError &) {}
    // Absent after a non-200 status, any of the three caught errors, or a file offering nothing
    // newer; other exception types propagate out of check.
    co_return update;
}

} // namespace velto
