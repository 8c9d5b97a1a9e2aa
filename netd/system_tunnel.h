#pragma once
// The real tunnel: TUN device, marked UDP socket, burrowd, routes and rules, DNS; every change
// recorded in the journal before it is made, and undone in reverse on down(), on the helper's end,
// and by cleanup() after a crash.

#include <chrono>
#include <memory>
#include <string>

#include "helper_process.h"
#include "journal.h"
#include "tunnel.h"

namespace netd {

enum class DnsMode { automatic, resolved, file };

struct SystemOptions {
    std::string burrowd = "/usr/lib/velto-vpn/burrowd";
    std::string user = "nobody";
    std::string stateDir = "/run/velto";
    std::string resolvConf = "/etc/resolv.conf";
    DnsMode dns = DnsMode::automatic;
    std::chrono::milliseconds readyTimeout{10000};
};

// Undoes whatever the journal in the state folder records; ok when there was nothing. With
// keepKillSwitch a kill switch it records stays (put in again, the tunnel device aside) and stays
// recorded; without, it goes too.
burrowd::Status cleanup(const SystemOptions &options, bool keepKillSwitch = false);

class SystemTunnel : public Tunnel {
public:
    explicit SystemTunnel(SystemOptions options);
    ~SystemTunnel() override;
    std::variant<Connected, Failure> up(const Plan &plan) override;
    void down() override;
    void drop() override;
    std::optional<KillSwitchState> killSwitch() const override;
    std::optional<Failure> setKillSwitch(std::optional<bool> allowLan) override;
    int watch() const override { return helper_ ? helper_->watch() : -1; }
    std::optional<std::string> ended() override;

private:
    std::variant<Connected, Failure> steps(const Plan &plan);
    void undo(bool keepKillSwitch);
    SystemOptions options_;
    Journal journal_;
    Record record_;                        // what the journal holds
    KillSwitch rules_;                     // the running tunnel's table, without the device
    std::optional<std::string> interface_; // the running tunnel's device
    uid_t owner_ = 0;                      // the running tunnel's uid
    std::unique_ptr<HelperProcess> helper_;
    int tunFd_ = -1;
    int udpFd_ = -1;
};

} // namespace netd
