#include "support/memory_return.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <string>

#include "support/debug_log.h"

namespace burrowd {

MemoryReturn::MemoryReturn(asio::any_io_executor executor, std::function<void()> release, std::size_t burst,
                           std::chrono::steady_clock::duration delay)
    : timer_(std::move(executor)), release_(std::move(release)), burst_(burst), delay_(delay) {}

void MemoryReturn::closed() {
  if (++closed_ < burst_ || armed_) return;
  armed_ = true;
  timer_.expires_after(delay_);
  // The timer's owner is this object: a cancelled wait (its destruction) must not touch it.
  timer_.async_wait([this](std::error_code ec) {
    if (!ec) returnNow();
  });
}

void MemoryReturn::returnNow() {
  armed_ = false;
  debugLog("memory returned after " + std::to_string(closed_) + " closed connections");
  closed_ = 0;
  if (release_) release_();
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
  ++trims_;
}

}  // namespace burrowd
