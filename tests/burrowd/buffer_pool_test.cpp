// The relay buffer pool and the heap trim after a burst of closed connections.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <optional>
#include <set>
#include <vector>

#include "support/buffer_pool.h"
#include "support/memory_return.h"

namespace burrowd {
namespace {

using namespace std::chrono_literals;
using Lease = BufferPool::Lease;

// Starts an acquire that fills `into` once the pool lends a buffer.
void take(asio::io_context &io, BufferPool &pool, std::optional<Lease> &into) {
    asio::co_spawn(
        io, [&pool, &into]() -> asio::awaitable<void> { into.emplace(co_await pool.acquire()); }, asio::detached);
}

// Runs what is ready, also after the loop ran out of work before.
void settle(asio::io_context &io) {
    io.restart();
    io.poll();
}

std::uint8_t *memoryOf(const std::optional<Lease> &lease) { return lease->bytes().data(); }

TEST(BufferPool, LendsAtMostItsBoundAndHandsReturnedBuffersToWhoWaits) {
    asio::io_context io;
    BufferPool pool(io.get_executor(), {.bufferSize = 64, .maxBuffers = 2, .keepIdle = 2});
    std::optional<Lease> first, second, third, fourth;
    for (auto *lease : {&first, &second, &third, &fourth}) take(io, pool, *lease);
    settle(io);
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(third || fourth);
    EXPECT_EQ(pool.allocated(), 2u);
    EXPECT_EQ(pool.waiting(), 2u);
    EXPECT_EQ(first->bytes().size(), 64u);

    std::uint8_t *const returned = memoryOf(second);
    second.reset();
    settle(io);
    ASSERT_TRUE(third) << "the first in line gets the returned buffer";
    EXPECT_FALSE(fourth);
    EXPECT_EQ(memoryOf(third), returned);
    EXPECT_EQ(pool.allocated(), 2u);
}

TEST(BufferPool, ReusesReturnedBuffersAndShrinksAfterABurst) {
    asio::io_context io;
    BufferPool pool(io.get_executor(), {.bufferSize = 64, .maxBuffers = 100, .keepIdle = 4});
    std::vector<std::optional<Lease>> burst(50);
    for (auto &lease : burst) take(io, pool, lease);
    settle(io);
    std::set<std::uint8_t *> lent;
    for (const auto &lease : burst) {
        ASSERT_TRUE(lease);
        lent.insert(memoryOf(lease));
    }
    EXPECT_EQ(lent.size(), 50u);
    EXPECT_EQ(pool.allocated(), 50u);

    burst.clear();
    EXPECT_EQ(pool.allocated(), 4u) << "only keepIdle buffers stay after the burst";
    EXPECT_EQ(pool.idle(), 4u);

    std::optional<Lease> again;
    take(io, pool, again);
    settle(io);
    ASSERT_TRUE(again);
    EXPECT_TRUE(lent.count(memoryOf(again))) << "a kept buffer is lent again";
    EXPECT_EQ(pool.allocated(), 4u);

    pool.trim();
    EXPECT_EQ(pool.idle(), 0u);
    EXPECT_EQ(pool.allocated(), 1u) << "the buffer still lent stays";
    again.reset();
    EXPECT_EQ(pool.idle(), 1u);
}

// io.run() returns once no wait is left, so each step shows every release that its closes lead to.
TEST(MemoryReturn, ReleasesAfterEachBurstAndOnceMoreWhenTheClosesHaveSettled) {
    asio::io_context io;
    int releases = 0;
    MemoryReturn memory(
        io.get_executor(), [&] { ++releases; }, 3, 20ms, 60ms);
    const auto close = [&](int count) {
        for (int i = 0; i < count; ++i) memory.closed();
        io.restart();
        io.run();
    };
    close(2);
    EXPECT_EQ(releases, 0) << "two closes are no burst";
    close(1);
    EXPECT_EQ(releases, 2) << "the burst's, and the settled one";
    close(7);
    EXPECT_EQ(releases, 4) << "closes during one wait make one release, and one settled";
    EXPECT_EQ(memory.trims(), 4u);
    close(2);
    EXPECT_EQ(releases, 4) << "no burst, nothing to settle";
}

TEST(MemoryReturn, LaterClosesPushTheSettledReleaseBack) {
    asio::io_context io;
    std::vector<std::chrono::steady_clock::time_point> releases;
    MemoryReturn memory(
        io.get_executor(), [&] { releases.push_back(std::chrono::steady_clock::now()); }, 2, 10ms, 80ms);
    memory.closed();
    memory.closed();
    asio::steady_timer straggler(io, 40ms);
    std::chrono::steady_clock::time_point lastClose;
    straggler.async_wait([&](std::error_code) {
        memory.closed();
        lastClose = std::chrono::steady_clock::now();
    });
    io.run();
    ASSERT_EQ(releases.size(), 2u);
    EXPECT_GE(releases[1] - lastClose, 80ms) << "settled only once the straggler was 80 ms behind";
}

} // namespace
} // namespace burrowd
