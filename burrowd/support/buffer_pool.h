#pragma once
// Relay buffers shared by every relay of a server. A relay takes one only while bytes are in flight,
// so idle relays hold none; at most maxBuffers exist at once (a relay waits its turn beyond that), and
// of those returned only keepIdle stay for reuse, so the pool shrinks again after a burst.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

namespace burrowd {

class BufferPool {
public:
    struct Limits {
        std::size_t bufferSize = 16 * 1024;
        std::size_t maxBuffers = 4096;
        std::size_t keepIdle = 64;
    };
    using Block = std::unique_ptr<std::uint8_t[]>;

    // One buffer, back to the pool when the lease ends.
    class Lease {
    public:
        Lease(BufferPool *pool, Block block) : pool_(pool), block_(std::move(block)) {}
        Lease(Lease &&other) noexcept = default;
        Lease &operator=(Lease &&) = delete;
        ~Lease();
        std::span<std::uint8_t> bytes() const { return {block_.get(), pool_->limits_.bufferSize}; }

    private:
        BufferPool *pool_;
        Block block_;
    };

    BufferPool(asio::any_io_executor executor, Limits limits);
    BufferPool(asio::any_io_executor executor) : BufferPool(std::move(executor), Limits{}) {}
    BufferPool(const BufferPool &) = delete;
    BufferPool &operator=(const BufferPool &) = delete;

    // Waits while maxBuffers are lent out; callers are served in turn.
    asio::awaitable<Lease> acquire();
    // Frees every buffer kept for reuse.
    void trim();

    std::size_t allocated() const { return allocated_; }
    std::size_t idle() const { return idle_.size(); }
    std::size_t waiting() const { return waiters_.size(); }

private:
    struct Waiter {
        explicit Waiter(const asio::any_io_executor &executor);
        asio::steady_timer wake;
        Block block;
    };
    void giveBack(Block block);

    asio::any_io_executor executor_;
    Limits limits_;
    std::size_t allocated_ = 0;
    std::vector<Block> idle_;
    std::deque<std::shared_ptr<Waiter>> waiters_;
};

} // namespace burrowd
