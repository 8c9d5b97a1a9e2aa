/*
 * Lends fixed-size buffers. acquire reuses an idle block, allocates a new one while allocated_ is
 * below maxBuffers, or queues a Waiter in FIFO order. A Lease's destructor returns its block
 * through giveBack, which hands it straight to the oldest waiter, keeps it idle up to keepIdle, or
 * frees it.
 */
#include "support/buffer_pool.h"

#include <chrono>

#include "support/awaitable.h"

namespace burrowd {

BufferPool::Lease::~Lease() {
    if (block_) pool_->giveBack(std::move(block_));
}

BufferPool::Waiter::Waiter(const asio::any_io_executor &executor)
    : wake(executor, std::chrono::steady_clock::time_point::max()) {}

BufferPool::BufferPool(asio::any_io_executor executor, Limits limits)
    : executor_(std::move(executor)), limits_(limits) {}

asio::awaitable<BufferPool::Lease> BufferPool::acquire() {
    if (!idle_.empty()) {
        Block block = std::move(idle_.back());
        idle_.pop_back();
        co_return Lease(this, std::move(block));
    }
    if (allocated_ < limits_.maxBuffers) {
        ++allocated_;
        // Left uninitialised: pages are touched only by the bytes that pass.
        co_return Lease(this, Block(new std::uint8_t[limits_.bufferSize]));
    }
    // The timer expires at time_point::max, so only giveBack's cancel wakes this waiter, with the
    // block already in place.
    auto waiter = std::make_shared<Waiter>(executor_);
    waiters_.push_back(waiter);
    co_await waiter->wake.async_wait(asTuple);
    co_return Lease(this, std::move(waiter->block));
}

void BufferPool::giveBack(Block block) {
    if (!waiters_.empty()) {
        auto waiter = std::move(waiters_.front());
        waiters_.pop_front();
        // The block passes straight to the waiter, so allocated_ does not change.
        waiter->block = std::move(block);
        waiter->wake.cancel();
        return;
    }
    if (idle_.size() < limits_.keepIdle) {
        idle_.push_back(std::move(block));
        return;
    }
    // Past keepIdle the block is freed when it goes out of scope; with keepIdle 64, a 65th return
    // is freed.
    --allocated_;
}

void BufferPool::trim() {
    // Idle blocks count as allocated, so freeing them lowers the count by as many.
    allocated_ -= idle_.size();
    idle_.clear();
    idle_.shrink_to_fit();
}

} // namespace burrowd
