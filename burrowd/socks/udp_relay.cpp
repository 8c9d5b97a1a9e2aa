#include "socks/udp_relay.h"

#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/ip/udp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>
#include <map>

#include "netstack/async.h"
#include "socks/resolve.h"
#include "socks/socks_server.h"
#include "socks/udp_header.h"
#include "support/awaitable.h"

namespace burrowd::socks {

namespace {

// Large enough for any UDP payload.
constexpr std::size_t kDatagramBuffer = 65535;
using Destination = std::pair<asio::ip::address, std::uint16_t>;

// State of one association. It all lives on the event loop, so no lock is needed.
struct Association : std::enable_shared_from_this<Association> {
    // ended never expires on its own; only teardown's cancel completes a wait on it.
    Association(asio::any_io_executor executor, std::shared_ptr<SocksServer> server)
        : relay(executor), server(std::move(server)), ended(executor, std::chrono::steady_clock::time_point::max()) {}

    // Closes every socket; running it again changes nothing.
    void teardown() {
        // Lets watchServer skip its wait when the association ended before that task ran.
        tornDown = true;
        for (auto &[destination, socket] : table) socket->close();
        table.clear();
        std::error_code ignored;
        // Closing the relay fails the receive in udpAssociate's loop, which then calls teardown
        // again.
        relay.close(ignored);
        // Wakes watchServer, so it stops waiting for the server.
        ended.cancel();
    }

    asio::awaitable<void> answerLane(Destination destination, std::shared_ptr<netstack::UdpSocket> socket);

    asio::ip::udp::socket relay;
    std::shared_ptr<SocksServer> server;
    asio::steady_timer ended; // cancelled by the teardown
    bool tornDown = false;
    // Empty until the first datagram resolves; answers arriving before then are dropped.
    std::optional<asio::ip::udp::endpoint> replyTo;
    // Keyed by the resolved address and port, so two host names resolving to the same endpoint
    // share one socket.
    std::map<Destination, std::shared_ptr<netstack::UdpSocket>> table;
};

asio::awaitable<void> Association::answerLane(Destination destination, std::shared_ptr<netstack::UdpSocket> socket) {
    auto self = shared_from_this();
    // The destination is fixed per lane, so the header is built once and each answer is received
    // straight after it, with no copy.
    const std::vector<std::uint8_t> header = udpHeader(destination.first, destination.second);
    std::vector<std::uint8_t> datagram(header.size() + kDatagramBuffer);
    std::copy(header.begin(), header.end(), datagram.begin());
    // Closing the socket fails the pending receive and ends the loop.
    Deadline idle(relay.get_executor(), [socket] { socket->close(); });
    for (;;) {
        // Only an answer pushes the idle deadline back, by timings().answerIdle.
        idle.set(std::chrono::steady_clock::now() + server->timings().answerIdle);
        auto [ec, size, sender] = co_await netstack::asyncReceive(
            *socket, asio::buffer(datagram.data() + header.size(), kDatagramBuffer), asTuple);
        if (ec) break;
        // Answers are dropped while no sender is known.
        if (!replyTo) continue;
        std::error_code ignored;
        relay.send_to(asio::buffer(datagram.data(), header.size() + size), *replyTo, 0, ignored);
    }
    // A teardown or a newer socket for the destination may have taken the entry already.
    if (auto entry = table.find(destination); entry != table.end() && entry->second == socket) table.erase(entry);
    socket->close();
}

bool isLoopback(const asio::ip::address &address) {
    // Also accepts IPv4-mapped loopback, such as ::ffff:127.0.0.1.
    return address.is_loopback() || (address.is_v6() && address.to_v6().is_v4_mapped() &&
                                     asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).is_loopback());
}

// Whatever the client sends on the control connection is discarded; its end ends the association.
asio::awaitable<void> watchControl(std::shared_ptr<Association> association,
                                   std::shared_ptr<asio::ip::tcp::socket> control) {
    std::array<std::uint8_t, 512> discard;
    for (;;) {
        auto [ec, size] = co_await control->async_read_some(asio::buffer(discard), asTuple);
        if (ec) break;
    }
    association->teardown();
}

// The server's close ends the association and its control connection; an association that ended
// first stops this wait.
asio::awaitable<void> watchServer(std::shared_ptr<Association> association,
                                  std::shared_ptr<asio::ip::tcp::socket> control) {
    using namespace asio::experimental::awaitable_operators;
    // Without this check, a teardown before this task ran would leave it waiting until the server
    // closes.
    if (association->tornDown) co_return;
    auto serverDone = association->server->waitDone();
    auto ended = association->ended.async_wait(asTuple);
    // Races the server's close against the association's end; index 0 means the server closed
    // first.
    const auto first = co_await (std::move(serverDone) || std::move(ended));
    if (first.index() == 0) {
        // Closing the control connection ends watchControl and makes the client see the
        // association end.
        association->teardown();
        std::error_code ignored;
        control->close(ignored);
    }
}

} // namespace

asio::awaitable<void> udpAssociate(SocksServer &server, std::shared_ptr<asio::ip::tcp::socket> control,
                                   Deadline &negotiation) {
    const auto executor = control->get_executor();
    // Holds the server so it outlives the association and its tasks.
    auto association = std::make_shared<Association>(executor, server.shared_from_this());
    std::error_code opened;
    association->relay.open(asio::ip::udp::v4(), opened);
    if (!opened) association->relay.bind({asio::ip::address_v4::loopback(), 0}, opened);
    // If the open or bind failed, reply code 1 and return; handle then closes the control
    // connection.
    if (opened) {
        const auto answer = reply(1);
        co_await asio::async_write(*control, asio::buffer(answer), asTuple);
        co_return;
    }
    const std::uint16_t port = association->relay.local_endpoint().port();
    std::array<std::uint8_t, 10> answer{
        5, 0, 0, 1, 127, 0, 0, 1, static_cast<std::uint8_t>(port >> 8), static_cast<std::uint8_t>(port)};
    co_await asio::async_write(*control, asio::buffer(answer), asTuple);
    // Cleared so that the association is not cut off at the negotiation deadline.
    negotiation.clear();

    asio::co_spawn(executor, watchControl(association, control), reportFailure);
    asio::co_spawn(executor, watchServer(association, control), reportFailure);

    std::vector<std::uint8_t> buffer(kDatagramBuffer);
    const auto net = server.net();
    for (;;) {
        asio::ip::udp::endpoint source;
        auto [ec, size] = co_await association->relay.async_receive_from(asio::buffer(buffer), source, asTuple);
        if (ec) break;
        // Only local senders may use the relay.
        if (!isLoopback(source.address())) continue;
        const auto header = parseUDPHeader(std::span(buffer.data(), size));
        if (!header) continue;
        const auto deadline = std::chrono::steady_clock::now() + server.timings().udpResolve;
        // Every datagram is resolved anew. The loop waits on it, so no other datagram is read
        // meanwhile.
        auto resolved = co_await resolve(net, deadline, header->host, header->port, server.timings().resolver);
        // A relay closed during the resolve means teardown has already run.
        if (!resolved || !association->relay.is_open()) continue;
        // Answers go to the most recent local sender, whichever client port it came from.
        association->replyTo = source;
        const Destination destination{resolved->address, resolved->port};
        auto entry = association->table.find(destination);
        if (entry == association->table.end()) {
            auto socket = netstack::UdpSocket::open(net, {}, {resolved->address, resolved->port});
            if (!socket) continue;
            entry = association->table.emplace(destination, *socket).first;
            // Spawned only for a new entry, so each stack socket has exactly one answer lane.
            asio::co_spawn(executor, association->answerLane(destination, *socket), reportFailure);
        }
        // The header's span points into buffer, which the resolve above did not touch.
        entry->second->send(header->payload);
    }
    // Reached when the relay's receive fails, for example after a teardown closed it.
    association->teardown();
}

} // namespace burrowd::socks
