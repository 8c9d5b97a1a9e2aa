/*
 * Turns a Record into one JSON object in the state folder and back again. save writes the whole
 * object to a temporary file beside the real one, syncs it and renames it into place. load reads
 * it back field by field, skipping any value of the wrong type instead of failing. The kill switch
 * fields are written only when a ruleset exists, and load reads them only under that same
 * condition. clear deletes the file.
 */
#include "journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

namespace netd {

using nlohmann::json;

namespace {

// Accepts only a string that parses as an IPv4 or IPv6 address; the error_code overload keeps a
// bad string from throwing.
std::optional<asio::ip::address> addressOf(const json &value) {
    if (!value.is_string()) return std::nullopt;
    std::error_code ec;
    const auto address = asio::ip::make_address(value.get<std::string>(), ec);
    if (ec) return std::nullopt;
    return address;
}

// Anything unreadable leaves the rules short, which only ever narrows what a rewritten table lets
// out; a missing owner leaves the table root's.
void readKillSwitch(const json &state, Record &record) {
    // The owner is taken only when it is stored as an unsigned number; otherwise it keeps the
    // Record default.
    if (state.contains("kill_switch_owner") && state["kill_switch_owner"].is_number_unsigned())
        record.killSwitchOwner = state["kill_switch_owner"].get<uid_t>();
    const auto rules = state.find("kill_switch_rules");
    if (rules == state.end() || !rules->is_object()) return;
    KillSwitch &k = record.killSwitchRules;
    for (const auto &endpoint : rules->value("endpoints", json::array())) {
        // Each endpoint must be a two-element array of [address, port], the form save writes; any
        // other shape is skipped.
        if (!endpoint.is_array() || endpoint.size() != 2 || !endpoint[1].is_number_unsigned()) continue;
        const auto address = addressOf(endpoint[0]);
        // A port above 65535 is dropped rather than cut down by the cast to 16 bits.
        if (address && endpoint[1].get<unsigned>() <= 65535)
            k.endpoints.push_back(PeerEndpoint{*address, static_cast<std::uint16_t>(endpoint[1].get<unsigned>())});
    }
    // One loop body fills both plain address lists, pairing each JSON key with the vector it
    // feeds.
    for (const auto &[key, list] : {std::pair{"addresses", &k.tunnelAddresses}, std::pair{"dns", &k.dns}}) {
        for (const auto &value : rules->value(key, json::array()))
            if (const auto address = addressOf(value)) list->push_back(*address);
    }
    if (rules->contains("allow_lan") && (*rules)["allow_lan"].is_boolean())
        k.allowLan = (*rules)["allow_lan"].get<bool>();
}

} // namespace

burrowd::Status Journal::save(const Record &record) {
    // These three fields are always written; src_valid_mark is written only once a previous value
    // was recorded.
    json state = {{"interface", record.interface}, {"routing", record.routing}, {"resolved_link", record.resolvedLink}};
    if (record.srcValidMark) state["src_valid_mark"] = *record.srcValidMark;
    // Written only with a non-empty ruleset, which is also the condition load checks before
    // reading them.
    if (!record.killSwitch.empty()) {
        state["kill_switch"] = record.killSwitch;
        state["kill_switch_owner"] = record.killSwitchOwner;
        const KillSwitch &rules = record.killSwitchRules;
        json endpoints = json::array(), addresses = json::array(), dns = json::array();
        for (const auto &endpoint : rules.endpoints)
            endpoints.push_back(json::array({endpoint.address.to_string(), endpoint.port}));
        for (const auto &address : rules.tunnelAddresses) addresses.push_back(address.to_string());
        for (const auto &address : rules.dns) dns.push_back(address.to_string());
        state["kill_switch_rules"] = {
            {"endpoints", endpoints}, {"addresses", addresses}, {"dns", dns}, {"allow_lan", rules.allowLan}};
    }
    // The trailing newline keeps the file a complete text line.
    const std::string text = state.dump() + "\n";
    const std::string temporary = path() + ".new";
    // O_TRUNC discards whatever an earlier failed save left at the temporary path, and O_NOFOLLOW
    // refuses to write through a symlink there.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return burrowd::Error{"state " + temporary + ": " + std::strerror(errno)};
    // The data is synced before the rename, so the name never points at a file whose contents are
    // not yet on disk.
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    // rename replaces the old record in one step: a reader finds either the previous record or the
    // new one, never a mix.
    if (!ok || ::rename(temporary.c_str(), path().c_str()) != 0) {
        const burrowd::Error error{"state " + path() + ": " + std::strerror(errno)};
        ::unlink(temporary.c_str());
        return error;
    }
    return {};
}

std::optional<Record> Journal::load() const {
    // No file at all means there is nothing to undo, which is reported as no record.
    const int fd = ::open(path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    // At most 65536 bytes are read in a single call.
    std::string text(65536, '\0');
    const ssize_t got = ::read(fd, text.data(), text.size());
    ::close(fd);
    // An empty or unreadable file gives a default Record, which has routing false.
    if (got <= 0) return Record{};
    text.resize(static_cast<std::size_t>(got));
    const json state = json::parse(text, nullptr, false);
    Record record;
    // An unreadable record still means something of ours may be left: everything is undone then.
    if (state.is_discarded() || !state.is_object()) {
        record.routing = true;
        return record;
    }
    if (state.contains("interface") && state["interface"].is_string()) record.interface = state["interface"];
    // A record without "routing" counts as having routing, so its rules and routes are still
    // removed.
    record.routing = state.value("routing", true);
    if (state.contains("src_valid_mark") && state["src_valid_mark"].is_string())
        record.srcValidMark = state["src_valid_mark"];
    if (state.contains("kill_switch") && state["kill_switch"].is_string()) record.killSwitch = state["kill_switch"];
    if (!record.killSwitch.empty()) readKillSwitch(state, record);
    if (state.contains("resolved_link") && state["resolved_link"].is_number_integer())
        record.resolvedLink = state["resolved_link"];
    return record;
}

// Errors are ignored, including a file that is already gone.
void Journal::clear() { ::unlink(path().c_str()); }

} // namespace netd
