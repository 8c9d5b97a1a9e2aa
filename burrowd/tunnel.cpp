/*
 * Owns a private event loop on its own thread and builds the stack, device and SOCKS server there,
 * under the module lock. start first tears down any running tunnel, and a failed start leaves
 * nothing running.
 */
#include "tunnel.h"

#include "support/on_loop.h"

namespace burrowd {

Result<std::shared_ptr<netstack::NetTun>> createStack(asio::io_context &io, const Parsed &parsed, int mtu) {
    return netstack::createNetTun(io, parsed.addresses, parsed.dns, mtu);
}

// io_ is declared before work_ and loop_, so it exists before the guard and the thread use it; the
// guard keeps run() from returning while the loop is idle.
Tunnel::Tunnel(awg::Logger deviceLogger, StackFactory makeStack, awg::DeviceOptions deviceOptions,
               socks::SocksTimings socksTimings)
    : deviceLogger_(std::move(deviceLogger)), makeStack_(std::move(makeStack)),
      deviceOptions_(std::move(deviceOptions)), socksTimings_(socksTimings), work_(io_.get_executor()),
      loop_([this] { io_.run(); }) {}

// Tears down on the loop first, then lets run() return and joins the thread.
Tunnel::~Tunnel() {
    stop();
    work_.reset();
    io_.stop();
    loop_.join();
}

Status Tunnel::start(std::string_view config, const std::string &listen) {
    std::lock_guard lock(lock_);
    stopLocked();

    // Parsed on the caller's thread; the lambda below reads it by reference, which holds because
    // onLoop blocks until the lambda returns.
    auto parsed = parseConfig(config);
    if (!parsed) return parsed.error();

    // The stack and the server live on the loop's thread: lwIP is not thread-safe.
    return onLoop(io_, [&]() -> Status {
        auto net = makeStack_(io_, *parsed, tunnelMtu(*parsed));
        if (!net) return wrap("netstack: ", net.error());

        auto device = awg::Device::create(io_, *net, deviceLogger_, deviceOptions_);
        if (Status configured = device->configure(parsed->uapi); !configured) {
            // Each failure closes the device it made, so the members hold only a fully started
            // tunnel.
            device->close();
            return wrap("конфиг AWG: ", configured.error());
        }
        if (Status started = device->up(); !started) {
            device->close();
            return wrap("up: ", started.error());
        }
        auto server = socks::SocksServer::newSocksServer(io_, listen, *net, socksTimings_);
        if (!server) {
            device->close();
            return wrap("socks " + listen + ": ", server.error());
        }
        device_ = std::move(device);
        socksServer_ = std::move(*server);
        socksServer_->serve();
        return {};
    });
}

void Tunnel::stop() {
    std::lock_guard lock(lock_);
    stopLocked();
}

// Clears both members on the loop's thread; with nothing running it does nothing.
void Tunnel::stopLocked() {
    onLoop(io_, [this] {
        if (socksServer_) {
            socksServer_->close();
            socksServer_.reset();
        }
        if (device_) {
            device_->close();
            device_.reset();
        }
    });
}

bool Tunnel::running() {
    std::lock_guard lock(lock_);
    return device_ != nullptr;
}

std::shared_ptr<awg::Device> Tunnel::device() {
    std::lock_guard lock(lock_);
    return device_;
}

} // namespace burrowd
