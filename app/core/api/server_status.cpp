/*
 * Turns the public status feed into a ServerStatusSnapshot and fetches it over HTTP. Unlike the
 * fields readers, parsing here skips or defaults parts of the wrong shape, and only a document
 * that is not an object throws. Groups without a title and items without a name are dropped, and
 * the total falls back to the count of what was kept. ServerStatusApi owns one HttpClient; close
 * destroys it, after which fetch throws logic_error.
 */
#include "api/server_status.h"

#include <chrono>
#include <cmath>
#include <stdexcept>

namespace velto {
namespace {

using namespace std::chrono_literals;

// The total limit for one status request.
constexpr std::chrono::milliseconds kLimit = 10s;

// nlohmann objects always have text keys, so only non-objects need replacing.
const Json &asStringMap(const Json &value) {
    static const Json empty = Json::object();
    // A non-object entry is read as the shared empty object, so every lookup on it finds nothing.
    return value.is_object() ? value : empty;
}

const Json *memberOf(const Json &map, const char *key) {
    auto it = map.find(key);
    // Unlike fields::member, a null is returned as a value; callers check the type themselves.
    return it == map.end() ? nullptr : &*it;
}

// The integer part of a JSON number; absent for anything else or beyond the range.
std::optional<std::int64_t> integerPart(const Json *value) {
    if (!value || !value->is_number()) return std::nullopt;
    // Signed integers pass directly; unsigned ones go through double, so 2^64-1 reaches 1.8e19,
    // fails the range check and gives absent.
    if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<std::int64_t>();
    const double whole = std::trunc(value->get<double>());
    // Written as a negated less-than so a NaN also gives absent.
    if (!(std::fabs(whole) < 9223372036854775808.0)) return std::nullopt;
    return static_cast<std::int64_t>(whole);
}

QString nonEmptyString(const Json &map, const char *key) {
    const Json *value = memberOf(map, key);
    // A missing, null or non-string member gives an empty string, as does an empty string member.
    return value && value->is_string() ? QString::fromStdString(value->get<std::string>()) : QString();
}

ServerStatusItem itemFrom(const Json &map) {
    ServerStatusItem item;
    item.name = nonEmptyString(map, "name");
    const Json *state = memberOf(map, "state");
    if (state && state->is_string()) {
        // Any other text, such as "degraded", leaves the health Unknown.
        if (*state == "ok")
            item.health = ServerHealth::Ok;
        else if (*state == "down")
            item.health = ServerHealth::Down;
    }
    if (const Json *uptime = memberOf(map, "uptime"); uptime && uptime->is_number()) {
        // Clamped to a percent: 120 gives 100 and -5 gives 0.
        item.uptime = std::clamp(uptime->get<double>(), 0.0, 100.0);
    }
    // Zero or negative latency stays absent; 12.5 rounds to 13.
    if (const Json *ms = memberOf(map, "ms"); ms && ms->is_number() && ms->get<double>() > 0) {
        const double rounded = std::round(ms->get<double>());
        // Values too large for int64 are dropped.
        if (rounded < 9223372036854775808.0) item.ms = static_cast<std::int64_t>(rounded);
    }
    return item;
}

ServerStatusGroup groupFrom(const Json &map) {
    ServerStatusGroup group{nonEmptyString(map, "title"), {}};
    const Json *items = memberOf(map, "items");
    if (!items || !items->is_array()) return group;
    for (const Json &entry : *items) {
        const Json &itemMap = asStringMap(entry);
        // Nameless items are skipped before itemFrom reads the name again.
        if (nonEmptyString(itemMap, "name").isEmpty()) continue;
        group.items.push_back(itemFrom(itemMap));
    }
    return group;
}

} // namespace

std::vector<ServerStatusItem> ServerStatusSnapshot::items() const {
    std::vector<ServerStatusItem> all;
    // Items are copied in group order; up and unknown each rebuild this list.
    for (const ServerStatusGroup &group : groups) all.insert(all.end(), group.items.begin(), group.items.end());
    return all;
}

std::int64_t ServerStatusSnapshot::up() const {
    std::int64_t count = 0;
    // Each Ok item adds 1.
    for (const ServerStatusItem &item : items()) count += item.health == ServerHealth::Ok;
    return count;
}

std::int64_t ServerStatusSnapshot::unknown() const {
    std::int64_t count = 0;
    for (const ServerStatusItem &item : items()) count += item.health == ServerHealth::Unknown;
    return count;
}

ServerStatusSnapshot ServerStatusSnapshot::fromJson(const Json &document) {
    // The only case that fails; everything below defaults.
    if (!document.is_object()) throw FormatError("Status response must be a JSON object");
    const Json &map = asStringMap(document);
    ServerStatusSnapshot snapshot;
    std::int64_t itemCount = 0;
    if (const Json *groups = memberOf(map, "groups"); groups && groups->is_array()) {
        for (const Json &entry : *groups) {
            const Json &groupMap = asStringMap(entry);
            // Untitled groups are dropped and their items are not counted.
            if (nonEmptyString(groupMap, "title").isEmpty()) continue;
            snapshot.groups.push_back(groupFrom(groupMap));
            itemCount += std::int64_t(snapshot.groups.back().items.size());
        }
    }
    const std::optional<std::int64_t> updated = integerPart(memberOf(map, "updated"));
    // Zero or a negative time leaves updated absent.
    if (updated && *updated > 0) snapshot.updated = updated;
    const Json *stale = memberOf(map, "stale");
    // Stale unless the member is exactly false: missing, null or the string "false" all read as
    // stale.
    snapshot.stale = !(stale && stale->is_boolean() && !stale->get<bool>());
    // Without a total, it is the count of kept items: groups of 3 and 2 named items give 5.
    snapshot.total = integerPart(memberOf(map, "total")).value_or(itemCount);
    // down is not counted from Down items; without the member it is 0.
    snapshot.down = integerPart(memberOf(map, "down")).value_or(0);
    return snapshot;
}

ServerStatusApi::ServerStatusApi(QUrl url, const QString &caFile)
    : client_(std::make_unique<HttpClient>(caFile)), url_(std::move(url)) {}

Task<ServerStatusSnapshot> ServerStatusApi::fetch() {
    if (!client_) throw std::logic_error("ServerStatusApi::fetch after close");
    HttpRequest request;
    request.url = url_;
    request.totalLimit = kLimit;
    const HttpResponse answer = co_await client_->send(std::move(request));
    if (answer.status != 200) {
        // A 503 gives the message "Status service returned HTTP 503".
        throw FormatError("Status service returned HTTP " + std::to_string(answer.status));
    }
    const Json document = parseJson(std::string_view(answer.body.constData(), std::size_t(answer.body.size())));
    co_return ServerStatusSnapshot::fromJson(document);
}

// Destroys the client; a later fetch throws logic_error.
void ServerStatusApi::close() { client_.reset(); }

} // namespace velto
