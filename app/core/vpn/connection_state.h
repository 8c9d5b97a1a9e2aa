#pragma once

#include "storage/preferences.h"
#include "vpn/connection_checker.h"
#include "vpn/subscription.h"
#include "vpn/vpn_engine.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace velto {

// The connection side of the application state: the account's locations and the chosen one,
// the engine's state as the fronts show it, the check after connecting and what it suggests,
// and the locations last connected to. AppState changes it; each part has its own signal.
class ConnectionState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool checking READ checking NOTIFY checkChanged)
    Q_PROPERTY(QDateTime connectedSince READ connectedSinceOrNull NOTIFY vpnStateChanged)
    Q_PROPERTY(bool internetBlocked READ internetBlocked NOTIFY internetBlockedChanged)

public:
    explicit ConnectionState(VpnEngine &engine, QObject *parent = nullptr);

    const std::vector<Location> &locations() const { return locations_; }
    const std::optional<Location> &location() const { return location_; }
    // The name the user chose, which may name no location of the current list.
    const std::optional<QString> &selected() const { return selected_; }
    VpnState vpnState() const { return vpnState_; }
    const std::optional<QDateTime> &connectedSince() const { return connectedSince_; }
    QDateTime connectedSinceOrNull() const { return connectedSince_.value_or(QDateTime()); }
    // How the tunnel carries traffic, while connected.
    std::optional<ConnectionMode> connectionMode() const;
    // The kill switch blocks the machine's traffic and no tunnel carries it: connecting,
    // after a drop, in error, or a block left from before the app started.
    bool internetBlocked() const;
    const std::optional<CheckResult> &lastCheck() const { return lastCheck_; }
    const std::optional<Location> &suggestion() const { return suggestion_; }
    bool checking() const { return checking_; }
    // Names of the locations last connected to, newest first, each once.
    const QStringList &recentLocations() const { return recentLocations_; }
    bool running() const { return vpnState_ == VpnState::Connected || vpnState_ == VpnState::Connecting; }

    // From the stored preferences, at the start.
    void restore(std::optional<QString> selected, QStringList recent);
    // A new list; the current location stays when the list still has it, else the chosen one,
    // the automatic one or the first.
    void setLocations(std::vector<Location> locations);
    void clearLocations();
    void select(const Location &location);
    // False when name was already the newest.
    bool rememberRecent(const QString &name);
    // The engine stops because the app asked: no drop is reported.
    void expectStop() { disconnectAsked_ = true; }
    void clearCheck();
    void startCheck();
    void finishCheck(const CheckResult &result);
    std::optional<Location> takeSuggestion();
    // Sign-out: nothing of the old account's locations stays.
    void signOut();

signals:
    void locationsChanged();
    // The current location or the chosen name.
    void locationChanged();
    // The engine's state, the connection's start or its mode.
    void vpnStateChanged();
    void internetBlockedChanged();
    // The check, its running or its suggestion.
    void checkChanged();
    void recentLocationsChanged();
    // The tunnel went down without anyone asking (a failed switch, the engine's own report).
    void tunnelDropped();

private:
    void onEngineState(VpnState state);
    std::optional<Location> fallbackFor(const Location &current) const;

    VpnEngine &engine_;
    std::vector<Location> locations_;
    std::optional<Location> location_;
    std::optional<QString> selected_;
    VpnState vpnState_ = VpnState::Disconnected;
    std::optional<QDateTime> connectedSince_;
    ConnectionMode connectionMode_;
    // Between connected and the next down state: whether the app itself asked for the stop.
    bool tunnelUp_ = false;
    bool disconnectAsked_ = false;
    std::optional<CheckResult> lastCheck_;
    std::optional<Location> suggestion_;
    bool checking_ = false;
    QStringList recentLocations_;
};

} // namespace velto
