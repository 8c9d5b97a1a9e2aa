/*
 * Builds every long-lived service in the order they depend on each other and ties them into one
 * AppState. Creation is a coroutine because the device identity is loaded from secure storage
 * first. The subscription hosts and the device identifier are registered for hiding in logs before
 * the services that use them are built. Later services hold references to earlier ones; state_ is
 * declared last, so it is destroyed first.
 */
#include "app_services.h"

#include "log/redaction.h"
#include "platform/app_folders.h"
#include "vpn/device_identity.h"

#ifdef Q_OS_LINUX
#include "vpn/netd_client.h"
#include "vpn/system_wide_engine.h"
#endif

namespace velto {

AppServices::AppServices(Settings settings, std::unique_ptr<SecureStorage> storage)
    : settings_(std::move(settings)), storage_(std::move(storage)) {}

Task<std::unique_ptr<AppServices>> AppServices::create(Settings settings, std::unique_ptr<SecureStorage> storage) {
    // A plain new, because the constructor is private and make_unique cannot reach it.
    std::unique_ptr<AppServices> services(new AppServices(std::move(settings), std::move(storage)));
    AppServices &s = *services;
    // Subscription links are https://<host>/<token>: wherever one is logged, before it is fetched too.
    hideLinkPathsTo(s.settings_.subHost);
    hideLinkPathsTo(s.settings_.subFallbackHost);
    // A failure from the secure storage ends create here, before any other service is built.
    const DeviceInfo device = co_await DeviceIdentity(*s.storage_).load();
    hideInLogs(device.hwid);
    s.tokens_ = std::make_unique<SecureTokenStore>(*s.storage_);
    s.api_ = std::make_unique<CabinetApi>(*s.tokens_, s.settings_);
    s.launcher_ =
        std::make_unique<AwgLauncher>(AwgLauncher::helperPath(s.settings_.helper), AwgLauncher::defaultConfigPath());
    s.engine_ = std::make_unique<LibXrayFfiEngine>(
        s.settings_.coreLib.isEmpty() ? LibXrayFfiEngine::defaultLibraryPath() : s.settings_.coreLib, *s.launcher_);
#ifdef Q_OS_LINUX
    auto netd = std::make_unique<NetdClient>(s.settings_.netdSocket);
    // Read at each connect and each change of the switch.
    auto killSwitch = [&s] { return s.state_ ? s.state_->killSwitch() : KillSwitch{true, false}; };
    s.systemWide_ = std::make_unique<SystemWideAwgEngine>(*netd, killSwitch);
    // The engine was handed a reference first; moving the unique_ptr moves only ownership, not the
    // client.
    s.netd_ = std::move(netd);
#endif
    // Read at each connect, so a change in the settings applies to the next one.
    auto socksFallback = [&s] { return !s.state_ || s.state_->prefs().desktop.socksFallback; };
    // systemWide_ is null off Linux, so the router then gets nullptr.
    s.router_ = std::make_unique<EngineRouter>(*s.engine_, s.systemWide_.get(), socksFallback);
    s.subscriptions_ = std::make_unique<SubscriptionClient>(device, s.settings_);
    s.updates_ = std::make_unique<UpdateChecker>(s.settings_);
    s.store_ = std::make_unique<FileLocalStore>(appSupportFolder(s.settings_.dataDir));
    s.connectionCheck_ = std::make_unique<ConnectionCheck>(QUrl(s.settings_.probeUrl), s.settings_.caFile);
    s.state_ =
        std::make_unique<AppState>(*s.api_, *s.store_, *s.subscriptions_, *s.updates_, *s.router_, *s.connectionCheck_);
    co_return std::move(services);
}

} // namespace velto
