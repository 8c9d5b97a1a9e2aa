#pragma once

#include "async/one_shot.h"
#include "vpn/engine_router.h"
#include "vpn/netd_client.h"

#include <cstdint>
#include <memory>

namespace velto {

// Linux: AmneziaWG locations for the whole machine through velto-netd, which brings up the
// TUN device, the routes and DNS and runs the helper. The connection to the daemon stays open
// while the tunnel is up; the daemon's "dropped" and the connection's end are the tunnel
// going down by itself, as the helper ending is for the SOCKS mode.
class SystemWideAwgEngine final : public SystemWideEngine {
    Q_OBJECT
public:
    explicit SystemWideAwgEngine(NetdClient &client, QObject *parent = nullptr);

    Task<std::optional<VpnException>> unavailable() override;
    // config: the location's configuration as JSON text; its "_awg"."conf" goes to the daemon.
    Task<> connect(std::string config) override;
    Task<> disconnect() override;
    ConnectionMode mode() const override { return {TunnelMode::SystemWide, {}}; }

    // The user's wording of a failure: why the daemon cannot be used ("netd_needed" with a
    // reason), or why it refused a connect.
    static VpnException unavailableFailure(const NetdError &failure);
    static VpnException connectFailure(const NetdError &failure);

private:
    void lost(const char *why);
    Task<> startSettled();

    NetdClient &client_;
    bool running_ = false;
    std::uint64_t attempt_ = 0;
    std::shared_ptr<OneShot> starting_;
};

} // namespace velto
