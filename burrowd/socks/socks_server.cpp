/*
 * Runs the SOCKS5 listener and its clients. listenOn resolves "host:port" and opens, binds and
 * listens on the first endpoint. serve spawns acceptLoop, which gives each accepted socket its own
 * handle task. handle reads the request under the negotiation deadline and passes CONNECT to
 * connect, which relays over a stack TCP connection, and UDP ASSOCIATE to udpAssociate. close
 * stops the loop and cancels done_ to release waitDone. Each finished client is counted by
 * memoryReturn_, which trims the shared relay buffers after bursts.
 */
#include "socks/socks_server.h"

#include <asio/co_spawn.hpp>
#include <asio/this_coro.hpp>
#include <asio/write.hpp>

#include "netstack/async.h"
#include "socks/relay.h"
#include "socks/resolve.h"
#include "socks/socks_request.h"
#include "socks/udp_relay.h"
#include "support/awaitable.h"
#include "support/output.h"
#include "config/config.h"

namespace burrowd::socks {

namespace {

// Windows words its errors in the system's code page, not UTF-8 (and Wine has no words for them): the
// one a user meets here, a port in use, reads as on Linux.
std::string listenFailure(const std::error_code &ec) {
#if defined(_WIN32)
    if (ec == asio::error::address_in_use) return "Address already in use";
#endif
    return ec.message();
}

// The passive flag makes an empty host resolve to the wildcard address.
Result<asio::ip::tcp::acceptor> listenOn(asio::io_context &io, const std::string &listen) {
    auto split = splitHostPort(listen);
    if (!split) return split.error();
    std::error_code ec;
    asio::ip::tcp::resolver resolver(io);
    const auto endpoints = resolver.resolve(split->first, split->second, asio::ip::resolver_base::passive, ec);
    if (ec) return Error{ec.message()};
    if (endpoints.empty()) return Error{"адрес не найден"};
    asio::ip::tcp::acceptor acceptor(io);
    // Only the first resolved endpoint is bound, so a name with several addresses listens on just
    // one of them.
    const asio::ip::tcp::endpoint endpoint = endpoints.begin()->endpoint();
    acceptor.open(endpoint.protocol(), ec);
#if defined(_WIN32)
    // Windows' SO_REUSEADDR would let us take a port another program listens on, and the ready line
    // would lie; exclusive use makes the bind fail as it does elsewhere.
    if (!ec) acceptor.set_option(asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>(true), ec);
#else
    // Lets a restarted server bind the port while connections from an earlier run still linger.
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
#endif
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    // Whichever step failed first supplies the error, since later steps are skipped once ec is
    // set.
    if (ec) return Error{listenFailure(ec)};
    return acceptor;
}

constexpr std::uint8_t kSucceeded = 0;
constexpr std::uint8_t kHostUnreachable = 4;
constexpr std::uint8_t kCommandNotSupported = 7;

} // namespace

// Bytes are version 5, the code, a reserved zero, address type 1 (IPv4), four address bytes and
// two port bytes; for example reply(4) gives 05 04 00 01 00 00 00 00 00 00.
std::array<std::uint8_t, 10> reply(std::uint8_t code) { return {5, code, 0, 1, 0, 0, 0, 0, 0, 0}; }

Result<std::shared_ptr<SocksServer>> SocksServer::newSocksServer(asio::io_context &io, const std::string &listen,
                                                                 std::shared_ptr<netstack::NetTun> net,
                                                                 SocksTimings timings) {
    auto acceptor = listenOn(io, listen);
    if (!acceptor) return acceptor.error();
    return std::make_shared<SocksServer>(std::move(*acceptor), std::move(net), timings);
}

// done_ expires at time_point::max, so only close's cancel wakes waitDone. Per memory_return.cpp,
// memory is returned 1 s after 256 closed clients, then again once no client has closed for
// timeWaitSpan plus 2 s; each return first trims the idle relay buffers.
SocksServer::SocksServer(asio::ip::tcp::acceptor acceptor, std::shared_ptr<netstack::NetTun> net, SocksTimings timings)
    : acceptor_(std::move(acceptor)), net_(std::move(net)), timings_(timings),
      done_(acceptor_.get_executor(), std::chrono::steady_clock::time_point::max()),
      relayBuffers_(acceptor_.get_executor()),
      memoryReturn_(
          acceptor_.get_executor(), [this] { relayBuffers_.trim(); }, 256, std::chrono::seconds(1),
          netstack::timeWaitSpan() + std::chrono::seconds(2)) {}

asio::ip::tcp::endpoint SocksServer::localEndpoint() const {
    std::error_code ignored;
    return acceptor_.local_endpoint(ignored);
}

// The server must be owned by a shared_ptr, as newSocksServer makes it, because acceptLoop and
// handle call shared_from_this.
void SocksServer::serve() { asio::co_spawn(acceptor_.get_executor(), acceptLoop(), reportFailure); }

void SocksServer::close() {
    // Closing the acceptor makes a pending accept complete with an error, and acceptLoop then sees
    // closed_ and stops.
    if (closed_) return;
    closed_ = true;
    done_.cancel();
    std::error_code ignored;
    acceptor_.close(ignored);
}

asio::awaitable<void> SocksServer::waitDone() {
    // After close the timer is already cancelled, and a new wait on a timer that expires at
    // time_point::max would never end.
    if (closed_) co_return;
    co_await done_.async_wait(asTuple);
}

asio::awaitable<void> SocksServer::acceptLoop() {
    // Keeps the server alive for as long as the loop runs.
    auto self = shared_from_this();
    asio::steady_timer pause(acceptor_.get_executor());
    while (!closed_) {
        auto [ec, socket] = co_await acceptor_.async_accept(asTuple);
        // Checked before ec so that the abort caused by close is not counted as a failure.
        if (closed_) break;
        if (ec) {
            // Out of descriptors, say: keep serving once some are free again rather than go deaf for good.
            ++acceptFailures_;
            reportAcceptFailure(ec);
            pause.expires_after(std::chrono::milliseconds(100));
            co_await pause.async_wait(asTuple);
            continue;
        }
        asio::co_spawn(acceptor_.get_executor(), handle(std::move(socket)), reportFailure);
    }
}

// On standard output, which the app keeps in its log for the diagnostics report; at most once in
// 10 s with the count so far, so that a storm of failures cannot flood it.
void SocksServer::reportAcceptFailure(const std::error_code &ec) {
    const auto now = std::chrono::steady_clock::now();
    // The first failure is always reported. Later ones are reported only 10 s after the last
    // report; failures at 0 s, 3 s and 11 s give two lines, the second showing 3 so far.
    if (acceptFailures_ > 1 && now - lastAcceptReport_ < std::chrono::seconds(10)) return;
    lastAcceptReport_ = now;
    writeLine("accept failed: " + ec.message() + " (" + std::to_string(acceptFailures_) + " so far); retrying");
}

asio::awaitable<void> SocksServer::handle(asio::ip::tcp::socket socket) {
    auto self = shared_from_this();
    // Shared so that the expiry closure and udpAssociate's watcher tasks can keep the socket
    // beyond this frame.
    auto client = std::make_shared<asio::ip::tcp::socket>(std::move(socket));
    // Closing the socket makes a pending read or write fail, so a silent client cannot hold the
    // task past timings_.negotiation.
    Deadline negotiation(client->get_executor(), [client] {
        std::error_code ignored;
        client->close(ignored);
    });
    negotiation.set(std::chrono::steady_clock::now() + timings_.negotiation);

    // An empty result gets no reply; the client is simply closed below.
    auto request = co_await readRequest(*client);
    if (request) {
        switch (request->command) {
        case kCommandConnect: co_await connect(client, negotiation, std::move(request->host), request->port); break;
        case kCommandUdpAssociate: co_await udpAssociate(*this, client, negotiation); break;
        default: {
            const auto answer = reply(kCommandNotSupported);
            co_await asio::async_write(*client, asio::buffer(answer), asTuple);
        }
        }
    }
    // Reached on every path, including after a relay or association ends.
    std::error_code ignored;
    client->close(ignored);
    // Counts this client toward the burst that triggers a memory return.
    memoryReturn_.closed();
}

asio::awaitable<void> SocksServer::connect(std::shared_ptr<asio::ip::tcp::socket> client, Deadline &negotiation,
                                           std::string host, std::uint16_t port) {
    // One budget covers both resolving and dialling: with 12 s and a 5 s resolve, the dial gets 7
    // s, and the max keeps an overrun resolve from giving a negative span.
    const auto context = std::chrono::steady_clock::now() + timings_.connect;
    std::shared_ptr<netstack::TcpConnection> destination;
    auto resolved = co_await resolve(net_, context, host, port, timings_.resolver);
    if (resolved) {
        const auto left =
            std::max(context - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero());
        auto [ec, connection] =
            co_await netstack::asyncDialTCP(*net_, {resolved->address, resolved->port}, left, asTuple);
        if (!ec) destination = std::move(connection);
    }
    // A failed resolve and a failed dial both answer code 4.
    if (!destination) {
        const auto answer = reply(kHostUnreachable);
        co_await asio::async_write(*client, asio::buffer(answer), asTuple);
        co_return;
    }
    const auto answer = reply(kSucceeded);
    co_await asio::async_write(*client, asio::buffer(answer), asTuple);
    // The negotiation deadline stays armed during resolve and dial, and is cleared only here so
    // that a long relay is not cut off.
    negotiation.clear();
    // Wraps the stack connection in a stream type that relay can use alongside the client socket.
    netstack::TcpStream stream(client->get_executor(), destination);
    co_await relay(*client, stream, relayBuffers_);
    destination->close();
}

} // namespace burrowd::socks
