/*
 * Keeps the switch rules, the held-answer count and a bounded request log behind one mutex shared
 * by all server threads. Rules are stored newest first, and take returns a copy of the first
 * match. sleep and hold wait on one condition variable. release bumps a generation counter, so
 * only holds already waiting end, while shutDown ends every wait.
 */
#include "switches.h"

#include <chrono>

namespace devserver::control {
namespace {

constexpr std::size_t kLogLimit = 500;

bool matches(const Rule &r, const std::string &server, const std::string &method, const std::string &path) {
    if (!r.server.empty() && r.server != server) return false;
    if (!r.method.empty() && r.method != method) return false;
    if (!r.path.empty() && r.path.back() == '*')
        return path.compare(0, r.path.size() - 1, r.path, 0, r.path.size() - 1) == 0;
    return r.path == path;
}

} // namespace

void Switches::add(Rule rule) {
    std::lock_guard g(_mutex);
    // Newest first, so a test can override an earlier switch for the same path.
    _rules.insert(_rules.begin(), std::move(rule));
}

void Switches::clear() {
    {
        std::lock_guard g(_mutex);
        _rules.clear();
    }
    release();
}

std::optional<Rule> Switches::take(const std::string &server, const std::string &method, const std::string &path) {
    std::lock_guard g(_mutex);
    for (auto it = _rules.begin(); it != _rules.end(); ++it) {
        if (!matches(*it, server, method, path)) continue;
        Rule found = *it;
        // found keeps the count before the decrement; a rule with a positive count is erased when
        // its last use is taken.
        if (it->times > 0 && --it->times == 0) _rules.erase(it);
        return found;
    }
    return std::nullopt;
}

void Switches::sleep(int ms) {
    std::unique_lock lock(_mutex);
    // Only shutDown cuts a delay short; release does not affect it.
    _wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return _shuttingDown; });
}

void Switches::hold(int ms) {
    std::unique_lock lock(_mutex);
    // Only a release after this snapshot ends this hold, and the predicate guards against spurious
    // wakeups.
    const unsigned releases = _releases;
    ++_held;
    _wake.wait_for(lock, std::chrono::milliseconds(ms), [&] { return _shuttingDown || _releases != releases; });
    --_held;
}

void Switches::release() {
    {
        std::lock_guard g(_mutex);
        ++_releases;
    }
    _wake.notify_all();
}

int Switches::held() const {
    std::lock_guard g(_mutex);
    return _held;
}

void Switches::shutDown() {
    {
        std::lock_guard g(_mutex);
        _shuttingDown = true;
    }
    _wake.notify_all();
}

Json Switches::describe() const {
    std::lock_guard g(_mutex);
    Json rules = Json::array();
    for (const auto &r : _rules) {
        Json j{{"server", r.server}, {"method", r.method}, {"path", r.path}};
        if (r.status) j["status"] = *r.status;
        j["delay_ms"] = r.delayMs;
        if (r.drop) j["drop"] = true;
        if (r.hold) j["hold"] = true;
        j["times"] = r.times;
        rules.push_back(std::move(j));
    }
    return rules;
}

void Switches::record(Json entry) {
    std::lock_guard g(_mutex);
    _log.push_back(std::move(entry));
    // Keeps at most 500 entries by dropping the oldest.
    if (_log.size() > kLogLimit) _log.pop_front();
}

Json Switches::requests(const std::string &server, const std::string &path) const {
    std::lock_guard g(_mutex);
    Json out = Json::array();
    for (const auto &e : _log) {
        // Empty filters match all entries, and path is compared exactly, without the query.
        if (!server.empty() && e["server"] != server) continue;
        if (!path.empty() && e["path"] != path) continue;
        out.push_back(e);
    }
    return out;
}

void Switches::clearRequests() {
    std::lock_guard g(_mutex);
    _log.clear();
}

} // namespace devserver::control
