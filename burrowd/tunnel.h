#pragma once
// The helper's one module: the running tunnel device over the user-space stack and the SOCKS5
// server on that stack, started and stopped under the module lock.

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "awg/device.h"
#include "awg/logger.h"
#include "config/config.h"
#include "netstack/net_tun.h"
#include "socks/socks_server.h"
#include "support/result.h"

namespace burrowd {

// Creates the stack that is the tunnel's inner side, on the event loop's thread.
using StackFactory =
    std::function<Result<std::shared_ptr<netstack::NetTun>>(asio::io_context &, const Parsed &, int mtu)>;

Result<std::shared_ptr<netstack::NetTun>> createStack(asio::io_context &io, const Parsed &parsed, int mtu);

class Tunnel {
public:
    explicit Tunnel(awg::Logger deviceLogger, StackFactory makeStack = createStack,
                    awg::DeviceOptions deviceOptions = {}, socks::SocksTimings socksTimings = {});
    ~Tunnel();
    Tunnel(const Tunnel &) = delete;
    Tunnel &operator=(const Tunnel &) = delete;

    Status start(std::string_view config, const std::string &listen);
    void stop();
    bool running();
    std::shared_ptr<awg::Device> device();

private:
    void stopLocked();

    awg::Logger deviceLogger_;
    StackFactory makeStack_;
    awg::DeviceOptions deviceOptions_;
    socks::SocksTimings socksTimings_;
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::thread loop_;

    std::mutex lock_; // the module lock
    std::shared_ptr<awg::Device> device_;
    std::shared_ptr<socks::SocksServer> socksServer_;
};

} // namespace burrowd
