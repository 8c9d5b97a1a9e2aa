#pragma once
// A TCP port listening on the user-space stack's interface; each accepted connection goes to the
// handler. Closes the port when destroyed.

#include <cstdint>
#include <functional>
#include <memory>

#include "netstack/tcp_connection.h"
#include "support/result.h"

namespace burrowd::netstack {

class TcpListener {
public:
    using AcceptHandler = std::function<void(std::shared_ptr<TcpConnection>)>;

    static Result<std::unique_ptr<TcpListener>> listen(std::shared_ptr<NetTun> net, std::uint16_t port,
                                                       AcceptHandler handler);
    ~TcpListener();

private:
    TcpListener(std::shared_ptr<NetTun> net, AcceptHandler handler)
        : net_(std::move(net)), handler_(std::move(handler)) {}

    std::shared_ptr<NetTun> net_;
    AcceptHandler handler_;
    ::tcp_pcb *pcb_ = nullptr;
};

} // namespace burrowd::netstack
