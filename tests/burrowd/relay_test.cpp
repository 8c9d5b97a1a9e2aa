// The byte relay between two sockets and the pool of buffers its relays share.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "socks/relay.h"
#include "support/buffer_pool.h"

namespace burrowd::socks {
namespace {

using asio::ip::tcp;

// Both ends of a loopback connection; small kernel buffers so that a reader who stops soon stalls
// the writer.
std::pair<tcp::socket, tcp::socket> connectedPair(asio::io_context &io) {
    tcp::acceptor acceptor(io);
    acceptor.open(tcp::v4());
    acceptor.set_option(tcp::socket::receive_buffer_size(4096));
    acceptor.bind({asio::ip::address_v4::loopback(), 0});
    acceptor.listen();
    tcp::socket near(io);
    near.open(tcp::v4());
    near.set_option(tcp::socket::send_buffer_size(4096));
    near.connect(acceptor.local_endpoint());
    tcp::socket far = acceptor.accept();
    return {std::move(near), std::move(far)};
}

// A client, the relay's two sockets and the target, wired client ↔ relay ↔ target.
struct RelayedPath {
    tcp::socket client, relayClient, relayTarget, target;
};

template <typename Done>
bool runUntil(asio::io_context &io, Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int step = 0; step < 100000 && !done() && std::chrono::steady_clock::now() < end; ++step) {
        io.restart();
        io.run_one_for(std::chrono::milliseconds(50));
    }
    return done();
}

// Targets that never read take the bytes sent to them only until their buffers fill; the relays in
// front of them wait for good. A new relay must still move bytes, and the pool stays within bound.
TEST(Relay, TargetsThatNeverReadDoNotStopTheOtherRelays) {
    asio::io_context io;
    BufferPool pool(io.get_executor(), {.bufferSize = 16 * 1024, .maxBuffers = 4, .keepIdle = 4});
    // Paths are moved into place before their relays run, so the sockets keep their addresses.
    std::vector<std::unique_ptr<RelayedPath>> stalled;
    int ended = 0;
    const auto count = [&ended](std::exception_ptr) { ++ended; };
    // Far more than any loopback path buffers, even with the kernel tuning its buffers up.
    const std::vector<std::uint8_t> flood(16 * 1024 * 1024, 0x5A);
    std::size_t flooded = 0;
    for (int i = 0; i < 12; ++i) {
        auto [client, relayClient] = connectedPair(io);
        auto [relayTarget, target] = connectedPair(io);
        stalled.push_back(std::make_unique<RelayedPath>(
            RelayedPath{std::move(client), std::move(relayClient), std::move(relayTarget), std::move(target)}));
        RelayedPath &path = *stalled.back();
        asio::co_spawn(io, relay(path.relayClient, path.relayTarget, pool), count);
        asio::async_write(path.client, asio::buffer(flood), [&flooded](std::error_code, std::size_t) { ++flooded; });
    }
    // Long enough for each relay to fill its target's buffers and wait.
    const auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    runUntil(io, [&] { return std::chrono::steady_clock::now() >= settled; });
    ASSERT_EQ(flooded, 0u) << "a target took the whole flood; the path does not stall";

    auto [client, relayClient] = connectedPair(io);
    auto [relayTarget, target] = connectedPair(io);
    asio::co_spawn(io, relay(relayClient, relayTarget, pool), count);
    const std::vector<std::uint8_t> request(3000, 0x42);
    std::vector<std::uint8_t> got(request.size());
    std::optional<std::error_code> wrote, arrived;
    asio::async_write(client, asio::buffer(request), [&](std::error_code ec, std::size_t) { wrote = ec; });
    asio::async_read(target, asio::buffer(got), [&](std::error_code ec, std::size_t) { arrived = ec; });
    ASSERT_TRUE(runUntil(io, [&] { return wrote && arrived; })) << pool.waiting() << " relays wait for a buffer";
    EXPECT_FALSE(*arrived);
    EXPECT_EQ(got, request);
    EXPECT_LE(pool.allocated(), 4u);

    // The relays end before the pool their frames lend from.
    for (auto &path : stalled) {
        path->client.close();
        path->target.close();
    }
    client.close();
    target.close();
    EXPECT_TRUE(runUntil(io, [&] { return ended == 13; })) << ended << " relays ended";
}

} // namespace
} // namespace burrowd::socks
