#include "support/memory_return.h"

#if defined(BURROWD_JEMALLOC)
#include <jemalloc/jemalloc.h>
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

#include <string>

#include "support/debug_log.h"

namespace burrowd {

MemoryReturn::MemoryReturn(asio::any_io_executor executor, std::function<void()> release, std::size_t burst,
                           std::chrono::steady_clock::duration delay, std::chrono::steady_clock::duration settle)
    : burstTimer_(executor), settleTimer_(executor), release_(std::move(release)), burst_(burst), delay_(delay),
      settle_(settle) {}

void MemoryReturn::closed() {
    lastClose_ = std::chrono::steady_clock::now();
    if (++closed_ < burst_ || armed_) return;
    armed_ = true;
    burstTimer_.expires_after(delay_);
    // The timers' owner is this object: a cancelled wait (its destruction) must not touch it.
    burstTimer_.async_wait([this](std::error_code ec) {
        if (ec) return;
        armed_ = false;
        returnNow();
        if (!settling_) waitToSettle();
    });
}

// Later closes push the settled trim back; the wait ends `settle` after the last of them.
void MemoryReturn::waitToSettle() {
    settling_ = true;
    settleTimer_.expires_at(lastClose_ + settle_);
    settleTimer_.async_wait([this](std::error_code ec) {
        if (ec) return;
        if (std::chrono::steady_clock::now() < lastClose_ + settle_) return waitToSettle();
        settling_ = false;
        returnNow();
    });
}

void MemoryReturn::returnNow() {
    debugLog("memory returned after " + std::to_string(closed_) + " closed connections");
    closed_ = 0;
    if (release_) release_();
#if defined(BURROWD_JEMALLOC)
    // Every arena's unused pages, now rather than as jemalloc's decay would (only on later allocations).
    const std::string purge = "arena." + std::to_string(MALLCTL_ARENAS_ALL) + ".purge";
    mallctl(purge.c_str(), nullptr, nullptr, nullptr, 0);
#elif defined(__GLIBC__)
    malloc_trim(0);
#endif
    ++trims_;
}

} // namespace burrowd
