#pragma once

#include "api/http.h"
#include "json/json.h"
#include "platform/settings.h"
#include "update/update_source.h"
#include "vpn/device_identity.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace velto {

// Asks the product site's version file whether a newer version exists.
class UpdateChecker final : public UpdateSource {
public:
    // The version file is the site's "/dl/version.json"; its download page "/download".
    explicit UpdateChecker(const Settings &settings);

    // Absent when nothing is newer, and for every ordinary failure.
    Task<std::optional<AppUpdate>> check() override;

    // The sign of `version` against `own` (the app's version unless given): 1 when it is newer.
    static int compareVersions(const QString &version, const QString &own = QString::fromLatin1(kAppVersion));
    // The update a version file offers, if any. Only an https page is offered; any other
    // "url" (a local file, a custom scheme) is replaced by `downloadPage`.
    static std::optional<AppUpdate> fromVersionFile(const Json &file, const QUrl &downloadPage,
                                                    const QString &own = QString::fromLatin1(kAppVersion));

private:
    QUrl url_;
    QUrl downloadPage_;
    HttpClient http_;
};

} // namespace velto
