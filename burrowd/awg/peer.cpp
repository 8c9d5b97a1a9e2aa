#include "awg/peer.h"

namespace burrowd::awg {

void PeerTimer::arm(Clock::duration after, std::weak_ptr<void> owner, std::function<void()> onExpiry) {
  const std::uint64_t generation = ++generation_;
  pending_ = true;
  timer_.expires_after(after);
  timer_.async_wait([this, generation, owner = std::move(owner), onExpiry = std::move(onExpiry)](std::error_code ec) {
    if (ec) return;
    const auto alive = owner.lock();  // the timer lives inside its owner
    if (!alive || generation != generation_) return;
    pending_ = false;
    onExpiry();
  });
}

void PeerTimer::stop() {
  ++generation_;
  pending_ = false;
  timer_.cancel();
}

}  // namespace burrowd::awg
