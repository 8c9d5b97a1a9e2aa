// The relay buffer pool and the heap trim after a burst of closed connections.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <optional>
#include <set>

#include "support/buffer_pool.h"
#include "support/memory_return.h"

namespace burrowd {
namespace {

using namespace std::chrono_literals;
using Lease = BufferPool::Lease;

// Starts an acquire that fills `into` once the pool lends a buffer.
void take(asio::io_context& io, BufferPool& pool, std::optional<Lease>& into) {
  asio::co_spawn(io, [&pool, &into]() -> asio::awaitable<void> { into.emplace(co_await pool.acquire()); },
                 asio::detached);
}

// Runs what is ready, also after the loop ran out of work before.
void settle(asio::io_context& io) {
  io.restart();
  io.poll();
}

std::uint8_t* memoryOf(const std::optional<Lease>& lease) { return lease->bytes().data(); }

TEST(BufferPool, LendsAtMostItsBoundAndHandsReturnedBuffersToWhoWaits) {
  asio::io_context io;
  BufferPool pool(io.get_executor(), {.bufferSize = 64, .maxBuffers = 2, .keepIdle = 2});
  std::optional<Lease> first, second, third, fourth;
  for (auto* lease : {&first, &second, &third, &fourth}) take(io, pool, *lease);
  settle(io);
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(third || fourth);
  EXPECT_EQ(pool.allocated(), 2u);
  EXPECT_EQ(pool.waiting(), 2u);
  EXPECT_EQ(first->bytes().size(), 64u);

  std::uint8_t* const returned = memoryOf(second);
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
  for (auto& lease : burst) take(io, pool, lease);
  settle(io);
  std::set<std::uint8_t*> lent;
  for (const auto& lease : burst) {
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

TEST(MemoryReturn, ReleasesOnceAfterEachBurstOfCloses) {
  asio::io_context io;
  int releases = 0;
  MemoryReturn memory(io.get_executor(), [&] { ++releases; }, 3, 20ms);
  const auto close = [&](int count) {
    for (int i = 0; i < count; ++i) memory.closed();
    io.run_for(100ms);
    io.restart();
  };
  close(2);
  EXPECT_EQ(releases, 0) << "two closes are no burst";
  close(1);
  EXPECT_EQ(releases, 1);
  close(7);
  EXPECT_EQ(releases, 2) << "closes during one wait make one release";
  EXPECT_EQ(memory.trims(), 2u);
  close(2);
  EXPECT_EQ(releases, 2);
}

}  // namespace
}  // namespace burrowd
