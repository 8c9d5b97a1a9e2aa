/*
 * Hands each connect to the core or system-wide engine and relays only the active engine's states.
 * connect numbers each attempt in attempt_, publishes Connecting and asks route for an engine;
 * after every wait it returns early if a newer connect, disconnect or shutdown bumped the counter.
 * Switching engines stops the old one through stopQuietly, whose count in quietStops_ makes
 * forward swallow that engine's states up to its closing Disconnected.
 */
#include "vpn/engine_router.h"

#include "log/log.h"

namespace velto {

EngineRouter::EngineRouter(VpnEngine &core, SystemWideEngine *systemWide, std::function<bool()> socksFallback,
                           QObject *parent)
    : VpnEngine(parent), core_(core), systemWide_(systemWide), socksFallback_(std::move(socksFallback)),
      active_(&core) {
    // First, so that it runs before any listener's slot.
    QObject::connect(this, &VpnEngine::stateChanged, this, [this](VpnState s) { last_ = s; });
    QObject::connect(&core_, &VpnEngine::stateChanged, this, [this](VpnState s) { forward(&core_, s); });
    if (systemWide_) {
        QObject::connect(systemWide_, &VpnEngine::stateChanged, this, [this](VpnState s) { forward(systemWide_, s); });
        QObject::connect(systemWide_, &VpnEngine::killSwitchChanged, this, &VpnEngine::killSwitchChanged);
    }
}

void EngineRouter::forward(VpnEngine *from, VpnState state) {
    if (auto quiet = quietStops_.find(from); quiet != quietStops_.end()) {
        // Other states of a quietly stopping engine are dropped too; e.g. two pending stops need
        // two Disconnected before the engine is heard again.
        if (state == VpnState::Disconnected && --quiet->second == 0) quietStops_.erase(quiet);
        return;
    }
    if (from != active_) return;
    // The router said connecting at once, before the engine was chosen.
    if (state == VpnState::Connecting && last_ == VpnState::Connecting) return;
    emit stateChanged(state);
}

Task<EngineRouter::Route> EngineRouter::route(EngineConfig config) {
    Route route{&core_, {}, std::nullopt};
    // Proxy-core locations, and every location when there is no system-wide engine, go to the core
    // engine in its default mode.
    if (!config.awg || !systemWide_) co_return route;
    const QString listen = QString::fromStdString(config.awg->listen);
    std::optional<VpnException> unavailable = co_await systemWide_->unavailable();
    if (!unavailable) {
        route.engine = systemWide_;
        route.mode = {TunnelMode::SystemWide, {}};
    } else if (socksFallback_ && socksFallback_()) {
        qCInfo(lcVpn, "system-wide mode unavailable (%s): SOCKS mode", qPrintable(unavailable->message));
        route.mode = {TunnelMode::Socks, listen};
    } else {
        // No engine and the service's reason: connect turns this into Error and throws it.
        route.engine = nullptr;
        route.failure = std::move(unavailable);
    }
    co_return route;
}

Task<> EngineRouter::connect(EngineConfig config) {
    const std::uint64_t attempt = ++attempt_;
    // Asking the service may take a moment: the press shows at once.
    publish(VpnState::Connecting);
    Route chosen = co_await route(config);
    // A newer connect, disconnect or shutdown has bumped attempt_, so this one leaves state alone.
    if (attempt != attempt_) co_return;
    if (chosen.failure) {
        // As a failed connect of one engine does, the failure leaves no tunnel behind.
        co_await stopQuietly(*active_);
        if (attempt != attempt_) co_return;
        publish(VpnState::Error);
        throw *chosen.failure;
    }
    if (chosen.engine != active_) {
        VpnEngine *previous = active_;
        // Set before the stop, so the new engine's states pass forward while the old one's are
        // counted as quiet.
        active_ = chosen.engine;
        co_await stopQuietly(*previous);
        if (attempt != attempt_) co_return;
    }
    if (active_ != systemWide_) {
        co_await liftOtherBlock();
        if (attempt != attempt_) co_return;
    }
    // mode_ changes only once the attempt is still current and the engine is settled.
    mode_ = chosen.mode;
    co_await active_->connect(std::move(config));
}

Task<> EngineRouter::liftOtherBlock() {
    if (systemWide_ && systemWide_ != active_ && systemWide_->blocking()) co_await stopQuietly(*systemWide_);
}

Task<> EngineRouter::checkKillSwitch() {
    if (systemWide_) co_await systemWide_->checkKillSwitch();
}

Task<> EngineRouter::applyKillSwitch() {
    if (systemWide_) co_await systemWide_->applyKillSwitch();
}

Task<> EngineRouter::shutdown() {
    ++attempt_;
    co_await active_->shutdown();
}

Task<> EngineRouter::stopQuietly(VpnEngine &engine) {
    // Every stop ends in Disconnected, whether anything ran or not.
    ++quietStops_[&engine];
    co_await engine.disconnect();
}

Task<> EngineRouter::disconnect() {
    ++attempt_;
    co_await active_->disconnect();
    co_await liftOtherBlock();
}

} // namespace velto
