#pragma once

#include "vpn/vpn_engine.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace velto {

// An engine that makes AmneziaWG locations system-wide through a service that may be absent.
class SystemWideEngine : public VpnEngine {
    Q_OBJECT
public:
    using VpnEngine::VpnEngine;

    // Absent when the service answers; else the failure that says why it cannot be used.
    virtual Task<std::optional<VpnException>> unavailable() = 0;
};

// The engine the app talks to: it hands each location to the engine that serves its kind.
// Proxy-core locations go to the core engine; AmneziaWG locations to the system-wide engine
// when its service answers, else, as the preference says, to the core engine with the helper's
// SOCKS server (the SOCKS mode) or nowhere. Only the engine in use is heard: a switch between
// engines stops the other one without reporting that as the tunnel going down.
class EngineRouter final : public VpnEngine {
    Q_OBJECT
public:
    // How a configuration would connect now: the engine and its mode, or why it cannot.
    struct Route {
        VpnEngine *engine = nullptr;
        ConnectionMode mode;
        std::optional<VpnException> failure;
    };

    // systemWide: null where there is none (Windows: the core's own TUN device serves every
    // location). socksFallback is read at each connect.
    EngineRouter(VpnEngine &core, SystemWideEngine *systemWide, std::function<bool()> socksFallback,
                 QObject *parent = nullptr);

    // Asks the system-wide engine's service for AmneziaWG configurations.
    Task<Route> route(EngineConfig config);

    Task<> connect(EngineConfig config) override;
    // A kill switch's block is lifted too, whichever engine is in use.
    Task<> disconnect() override;
    Task<> shutdown() override;
    ConnectionMode mode() const override { return mode_; }

    // The kill switch is the system-wide engine's, whichever engine is in use: its block holds
    // the whole machine.
    bool blocking() const override { return systemWide_ && systemWide_->blocking(); }
    bool hasKillSwitch() const override { return systemWide_ && systemWide_->hasKillSwitch(); }
    Task<> checkKillSwitch() override;
    Task<> applyKillSwitch() override;

private:
    void forward(VpnEngine *from, VpnState state);
    // Stops an engine without its states reaching our listeners.
    Task<> stopQuietly(VpnEngine &engine);
    // A block of the system-wide engine (one left from before the app started) would hold
    // back another engine's tunnel: lifted, quietly.
    Task<> liftOtherBlock();

    VpnEngine &core_;
    SystemWideEngine *systemWide_;
    std::function<bool()> socksFallback_;
    // The engine in use: only its states reach our listeners.
    VpnEngine *active_;
    // Per engine, the quiet stops whose closing Disconnected has not arrived yet: states
    // arrive after the call that sent them, so they are told apart by count, not by time.
    std::map<VpnEngine *, int> quietStops_;
    ConnectionMode mode_;
    std::optional<VpnState> last_;
    std::uint64_t attempt_ = 0;
};

} // namespace velto
