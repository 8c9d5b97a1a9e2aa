#pragma once

#include "api/cabinet_api.h"
#include "app_state.h"
#include "async/task.h"
#include "platform/secure_storage.h"
#include "platform/settings.h"
#include "storage/local_store.h"
#include "update/update_check.h"
#include "vpn/awg_launcher.h"
#include "vpn/connection_check.h"
#include "vpn/engine_router.h"
#include "vpn/libxray_ffi_engine.h"
#include "vpn/subscription_client.h"

#include <memory>

namespace velto {

// Every long-lived service of the app, made once in the order the app relies on, and the
// one AppState over them. The window and the command line both start from here, so a
// sign-in in one is a sign-in in the other.
class AppServices {
public:
    // Reads (or makes) the device identifier first, so this waits for the secure storage
    // and fails with its error.
    static Task<std::unique_ptr<AppServices>> create(Settings settings, std::unique_ptr<SecureStorage> storage);

    const Settings &settings() const { return settings_; }
    AppState &state() { return *state_; }
    AccountClient &account() { return *api_; }
    VpnEngine &engine() { return *router_; }
    // The engine, as the one that chooses how each location connects.
    EngineRouter &router() { return *router_; }
    ConnectionCheck &connectionCheck() { return *connectionCheck_; }
    FileLocalStore &store() { return *store_; }
    // What the subscription requests say about this device, its identifier included.
    const DeviceInfo &device() const { return subscriptions_->device; }

private:
    explicit AppServices(Settings settings, std::unique_ptr<SecureStorage> storage);

    Settings settings_;
    std::unique_ptr<SecureStorage> storage_;
    std::unique_ptr<SecureTokenStore> tokens_;
    std::unique_ptr<CabinetApi> api_;
    std::unique_ptr<AwgLauncher> launcher_;
    std::unique_ptr<LibXrayFfiEngine> engine_;
    std::unique_ptr<QObject> netd_;
    std::unique_ptr<SystemWideEngine> systemWide_;
    std::unique_ptr<EngineRouter> router_;
    std::unique_ptr<SubscriptionClient> subscriptions_;
    std::unique_ptr<UpdateChecker> updates_;
    std::unique_ptr<FileLocalStore> store_;
    std::unique_ptr<ConnectionCheck> connectionCheck_;
    std::unique_ptr<AppState> state_;
};

} // namespace velto
