#pragma once
// The SOCKS5 server: CONNECT relayed over TCP connections on the user-space stack, UDP ASSOCIATE
// over its UDP sockets; method 0 (no authentication) only. Everything runs on one event loop.

#include <array>
#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <memory>
#include <string>

#include "netstack/net_tun.h"
#include "netstack/resolver.h"
#include "support/buffer_pool.h"
#include "support/deadline.h"
#include "support/memory_return.h"
#include "support/result.h"

namespace burrowd::socks {

struct SocksTimings {
    std::chrono::steady_clock::duration negotiation = std::chrono::seconds(15);
    std::chrono::steady_clock::duration connect = std::chrono::seconds(12);
    std::chrono::steady_clock::duration udpResolve = std::chrono::seconds(8);
    std::chrono::steady_clock::duration answerIdle = std::chrono::seconds(120);
    netstack::ResolverTimings resolver;
};

class SocksServer : public std::enable_shared_from_this<SocksServer> {
public:
    // Opens the listener ("host:port"); the error is the listener's.
    static Result<std::shared_ptr<SocksServer>> newSocksServer(asio::io_context &io, const std::string &listen,
                                                               std::shared_ptr<netstack::NetTun> net,
                                                               SocksTimings timings = {});

    // Accepts until closed; each client in a task of its own. Call on the loop.
    void serve();
    // Stops accepting and signals done; clients already handled go on. Effective once; call on the loop.
    void close();
    // Returns once the server has closed.
    asio::awaitable<void> waitDone();

    asio::ip::tcp::endpoint localEndpoint() const;
    const std::shared_ptr<netstack::NetTun> &net() const { return net_; }
    const SocksTimings &timings() const { return timings_; }
    // Accepts that failed (out of descriptors, typically) and were retried after a pause.
    std::uint64_t acceptFailures() const { return acceptFailures_; }
    const BufferPool &relayBuffers() const { return relayBuffers_; }
    const MemoryReturn &memoryReturn() const { return memoryReturn_; }

    SocksServer(asio::ip::tcp::acceptor acceptor, std::shared_ptr<netstack::NetTun> net, SocksTimings timings);

private:
    asio::awaitable<void> acceptLoop();
    void reportAcceptFailure(const std::error_code &ec);
    asio::awaitable<void> handle(asio::ip::tcp::socket socket);
    asio::awaitable<void> connect(std::shared_ptr<asio::ip::tcp::socket> client, Deadline &negotiation,
                                  std::string host, std::uint16_t port);

    asio::ip::tcp::acceptor acceptor_;
    std::shared_ptr<netstack::NetTun> net_;
    SocksTimings timings_;
    bool closed_ = false;
    asio::steady_timer done_;
    std::uint64_t acceptFailures_ = 0;
    std::chrono::steady_clock::time_point lastAcceptReport_{};
    BufferPool relayBuffers_;
    MemoryReturn memoryReturn_;
};

// A 10-byte command reply with bound address 0.0.0.0:0.
std::array<std::uint8_t, 10> reply(std::uint8_t code);

} // namespace burrowd::socks
