#pragma once
// Gives memory back to the system after a burst of closed connections: the allocator (jemalloc, or
// glibc's) keeps what was freed, so without this the process stays at its peak long after the load
// is gone. Once `burst` connections have closed, it runs `release` (pools let go of their idle
// blocks) and then trims the heap, `delay` later, at most once per delay. It trims once more when the
// closes have stopped for `settle`: the network stack still holds closed connections for their
// TIME_WAIT, and what they hold pins pages that the first trim could not give back.

#include <asio/any_io_executor.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <functional>

namespace burrowd {

class MemoryReturn {
public:
    MemoryReturn(asio::any_io_executor executor, std::function<void()> release, std::size_t burst = 256,
                 std::chrono::steady_clock::duration delay = std::chrono::seconds(1),
                 std::chrono::steady_clock::duration settle = std::chrono::seconds(12));
    MemoryReturn(const MemoryReturn &) = delete;
    MemoryReturn &operator=(const MemoryReturn &) = delete;

    // One more connection has ended.
    void closed();
    std::size_t trims() const { return trims_; }

private:
    void returnNow();
    void waitToSettle();

    asio::steady_timer burstTimer_;
    asio::steady_timer settleTimer_;
    std::function<void()> release_;
    const std::size_t burst_;
    const std::chrono::steady_clock::duration delay_;
    const std::chrono::steady_clock::duration settle_;
    std::size_t closed_ = 0;
    std::chrono::steady_clock::time_point lastClose_{};
    bool armed_ = false;
    bool settling_ = false;
    std::size_t trims_ = 0;
};

} // namespace burrowd
