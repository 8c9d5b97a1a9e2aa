#pragma once

#include "api/http.h"
#include "async/task.h"
#include "json/json.h"

#include <QString>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace velto {

enum class ServerHealth { Ok, Down, Unknown };

struct ServerStatusItem {
    QString name;
    ServerHealth health = ServerHealth::Unknown;
    std::optional<double> uptime; // percent, 0 to 100
    std::optional<std::int64_t> ms;
};

struct ServerStatusGroup {
    QString title;
    std::vector<ServerStatusItem> items;
};

// The status feed as the app reads it: parts of the wrong shape are left out or defaulted,
// never a reason to fail.
struct ServerStatusSnapshot {
    std::optional<std::int64_t> updated; // seconds since the Unix epoch
    bool stale = true;
    std::int64_t total = 0;
    std::int64_t down = 0;
    std::vector<ServerStatusGroup> groups;

    std::vector<ServerStatusItem> items() const;
    std::int64_t up() const;
    std::int64_t unknown() const;

    // Throws FormatError unless the document is a JSON object.
    static ServerStatusSnapshot fromJson(const Json &document);
};

// The public status feed: no token, no fallback address, no retry.
class ServerStatusApi {
public:
    ServerStatusApi(QUrl url, const QString &caFile);

    // Fails with FormatError for a status other than 200 or a document that is not an
    // object, with NetworkError when nothing answered in time.
    Task<ServerStatusSnapshot> fetch();
    // The page is gone: its client goes with it.
    void close();

private:
    std::unique_ptr<HttpClient> client_;
    QUrl url_;
};

} // namespace velto
