/*
 * Holds the connection state the fronts read and emits a separate signal for each part that
 * changes. Engine reports arrive in onEngineState, which tracks the start time and mode, and flags
 * a tunnel that went down after connecting without expectStop(). setLocations, select,
 * rememberRecent and signOut change the list, the current location and the recent names.
 * startCheck and finishCheck record the post-connect check and may leave a fallback suggestion
 * until takeSuggestion or clearCheck removes it.
 */
#include "vpn/connection_state.h"
#include "log/log.h"

#include <algorithm>

namespace velto {

ConnectionState::ConnectionState(VpnEngine &engine, QObject *parent) : QObject(parent), engine_(engine) {
    QObject::connect(&engine_, &VpnEngine::stateChanged, this, &ConnectionState::onEngineState);
    // Kill-switch changes are passed on as they come; internetBlocked() itself also depends on the
    // VPN state.
    QObject::connect(&engine_, &VpnEngine::killSwitchChanged, this, &ConnectionState::internetBlockedChanged);
}

std::optional<ConnectionMode> ConnectionState::connectionMode() const {
    // connectionMode_ keeps its last value after a disconnect; it is only shown while connected.
    if (vpnState_ != VpnState::Connected) return std::nullopt;
    return connectionMode_;
}

bool ConnectionState::internetBlocked() const {
    // Example: disconnected with the engine still blocking gives true; while disconnecting it
    // gives false.
    return engine_.blocking() && vpnState_ != VpnState::Connected && vpnState_ != VpnState::Disconnecting;
}

void ConnectionState::onEngineState(VpnState state) {
    qCInfo(lcVpn, "%s", qPrintable(toString(state)));
    vpnState_ = state;
    if (state == VpnState::Connected) {
        connectionMode_ = engine_.mode();
        // A reconnection passes through connecting and keeps the first start.
        if (!connectedSince_) connectedSince_ = QDateTime::currentDateTime();
    } else if (state != VpnState::Connecting) {
        // Every state other than connected or connecting clears the start time, disconnecting
        // included.
        connectedSince_.reset();
    }
    // Computed before tunnelUp_ and disconnectAsked_ change below, so it sees the flags as they
    // were before this report.
    const bool dropped =
        (state == VpnState::Disconnected || state == VpnState::Error) && tunnelUp_ && !disconnectAsked_;
    if (state == VpnState::Connected) {
        tunnelUp_ = true;
    } else if (state == VpnState::Disconnected || state == VpnState::Error) {
        tunnelUp_ = false;
        // Cleared on each down state, so one expectStop() covers only the next stop.
        disconnectAsked_ = false;
    }
    emit vpnStateChanged();
    emit internetBlockedChanged();
    if (dropped) emit tunnelDropped();
}

void ConnectionState::restore(std::optional<QString> selected, QStringList recent) {
    selected_ = std::move(selected);
    recentLocations_ = std::move(recent);
    emit locationChanged();
    emit recentLocationsChanged();
}

void ConnectionState::setLocations(std::vector<Location> locations) {
    const std::optional<Location> before = location_;
    const bool listChanged = locations != locations_;
    locations_ = std::move(locations);
    if (locations_.empty()) {
        location_.reset();
    } else {
        // When a current location exists, only its name is looked up and selected_ is not
        // consulted. A current location missing from the new list therefore goes to the automatic
        // entry or the first one.
        const std::optional<QString> wanted = location_ ? std::optional(location_->name) : selected_;
        auto byName = std::find_if(locations_.begin(), locations_.end(),
                                   [&](const Location &l) { return wanted && l.name == *wanted; });
        auto automatic = std::find_if(locations_.begin(), locations_.end(),
                                      [](const Location &l) { return l.kind == LocationKind::Auto; });
        // The entry comes from the new list, so a same-named location with changed fields replaces
        // the old value and fires locationChanged.
        location_ = byName != locations_.end()      ? *byName
                    : automatic != locations_.end() ? *automatic
                                                    : locations_.front();
    }
    if (listChanged) emit locationsChanged();
    if (location_ != before) emit locationChanged();
}

void ConnectionState::clearLocations() {
    // No signal when already empty; location_ is left as it is.
    if (locations_.empty()) return;
    locations_.clear();
    emit locationsChanged();
}

void ConnectionState::select(const Location &location) {
    location_ = location;
    selected_ = location.name;
    emit locationChanged();
}

bool ConnectionState::rememberRecent(const QString &name) {
    // Example: recent {B, A, C} and name A give {A, B, C}; the list is capped at
    // Preferences::kRecentLocations, and false means nothing changed.
    QStringList recent{name};
    for (const QString &earlier : std::as_const(recentLocations_)) {
        if (earlier != name && recent.size() < Preferences::kRecentLocations) recent << earlier;
    }
    if (recent == recentLocations_) return false;
    recentLocations_ = recent;
    emit recentLocationsChanged();
    return true;
}

void ConnectionState::clearCheck() {
    if (!lastCheck_ && !suggestion_) return;
    lastCheck_.reset();
    suggestion_.reset();
    emit checkChanged();
}

void ConnectionState::startCheck() {
    checking_ = true;
    emit checkChanged();
}

void ConnectionState::finishCheck(const CheckResult &result) {
    lastCheck_ = result;
    checking_ = false;
    // A suggestion is made only when every attempt failed and a location is current.
    suggestion_ = result.okCount > 0 || !location_ ? std::nullopt : fallbackFor(*location_);
    emit checkChanged();
}

std::optional<Location> ConnectionState::takeSuggestion() {
    // Exchanged so a suggestion is handed out once; the signal fires only when there was one.
    std::optional<Location> taken = std::exchange(suggestion_, std::nullopt);
    if (taken) emit checkChanged();
    return taken;
}

std::optional<Location> ConnectionState::fallbackFor(const Location &current) const {
    // The first location of the kind that is not the current one. A whitelist location falls back
    // to Awg, then Auto; any other kind falls back to Whitelist, then Awg.
    auto firstOf = [&](LocationKind kind) -> std::optional<Location> {
        for (const Location &candidate : locations_) {
            if (candidate.kind == kind && !(candidate == current)) return candidate;
        }
        return std::nullopt;
    };
    if (current.kind == LocationKind::Whitelist) {
        if (auto awg = firstOf(LocationKind::Awg)) return awg;
        return firstOf(LocationKind::Auto);
    }
    if (auto whitelist = firstOf(LocationKind::Whitelist)) return whitelist;
    return firstOf(LocationKind::Awg);
}

void ConnectionState::signOut() {
    location_.reset();
    clearLocations();
    // Emitted even when no location was set; selected_ is kept.
    emit locationChanged();
    // They name the old account's locations.
    if (!recentLocations_.isEmpty()) {
        recentLocations_.clear();
        emit recentLocationsChanged();
    }
}

} // namespace velto
