#pragma once

#include "async/one_shot.h"
#include "vpn/connect_sequence.h"
#include "vpn/endpoint_addresses.h"
#include "vpn/engine_router.h"
#include "vpn/netd_client.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace velto {

// Linux: AmneziaWG locations for the whole machine through velto-netd, which brings up the
// TUN device, the routes and DNS and runs the helper. The connection to the daemon stays open
// while the tunnel is up; the daemon's "dropped" and the connection's end are the tunnel
// going down by itself, as the helper ending is for the SOCKS mode.
//
// The kill switch is the daemon's: its table goes in with a connect that asks for it and stays
// through drops, the daemon's restarts and the app's exit (shutdown() only closes the
// connection), until a disconnect the user asked for or the switch turned off. Its table lets out
// only the peers' addresses, and the daemon resolves no names: with the switch on, the engine
// resolves the endpoints' names itself and sends their addresses.
class SystemWideAwgEngine final : public SystemWideEngine {
    Q_OBJECT
public:
    // killSwitch: the preference, read at each connect and each applyKillSwitch(); none means off.
    // lookup: the endpoints' names with the kill switch on; none means the system's resolver.
    explicit SystemWideAwgEngine(NetdClient &client, std::function<KillSwitch()> killSwitch = {},
                                 HostLookup lookup = {}, QObject *parent = nullptr);

    Task<std::optional<VpnException>> unavailable() override;
    // config: the location's configuration; its tunnel's text goes to the daemon.
    Task<> connect(EngineConfig config) override;
    // Lifts the kill switch's block too, one left from before the app started included.
    Task<> disconnect() override;
    Task<> shutdown() override;
    ConnectionMode mode() const override { return {TunnelMode::SystemWide, {}}; }

    bool blocking() const override { return blocking_; }
    bool hasKillSwitch() const override { return answered_; }
    // A block of this user's uid with no tunnel (the daemon's status) is blocking().
    Task<> checkKillSwitch() override;
    Task<> applyKillSwitch() override;

    // The user's wording of a failure: why the daemon cannot be used ("netd_needed" with a
    // reason), or why it refused a connect.
    static VpnException unavailableFailure(const NetdError &failure);
    static VpnException connectFailure(const NetdError &failure);
    // An endpoint's name that has no address, now or from before.
    static VpnException unresolvedFailure(const QString &host);

private:
    void lost(const char *why);
    // A failure leaves no tunnel up and is a VpnException when the daemon refused.
    Task<> start(std::uint64_t attempt, EngineConfig config);
    KillSwitch wanted() const;
    void setBlocking(bool blocking);
    void setAnswered(bool answered);
    // Asks the daemon what is in; true when it answered. Keeps what it knew when asked while
    // the engine itself changed something.
    Task<bool> learn();
    // conf with the endpoints' names replaced by their addresses: those found now, else the
    // last ones found. Throws unresolvedFailure() for a name with neither.
    Task<QString> withAddresses(QString conf);

    NetdClient &client_;
    std::function<KillSwitch()> killSwitch_;
    HostLookup lookup_;
    // The last addresses found for each name: a block that is in lets no lookup out but
    // through the tunnel, which a reconnect after a drop does not have yet.
    QHash<QString, QList<QHostAddress>> resolved_;
    bool running_ = false;
    ConnectSequence sequence_{[this](VpnState state) { publish(state); }};
    // Moves on at every request that changes what is in: a status asked before one is stale.
    std::uint64_t changes_ = 0;
    std::shared_ptr<OneShot> checking_;
    bool blocking_ = false;
    bool answered_ = false;
    // The daemon's status named this uid as the owner of a tunnel or a block.
    bool oursIn_ = false;
};

} // namespace velto
