#include "awg/peer.h"

namespace burrowd::awg {

void PeerTimer::arm(Clock::duration after, std::weak_ptr<void> owner, std::function<void()> onExpiry) {
  const Clock::time_point deadline = Clock::now() + after;
  const bool waitEndsInTime = pending_ && timer_.expiry() <= deadline;
  deadline_ = deadline;
  owner_ = std::move(owner);
  onExpiry_ = std::move(onExpiry);
  pending_ = true;
  if (!waitEndsInTime) wait(++generation_);
}

void PeerTimer::wait(std::uint64_t generation) {
  timer_.expires_at(deadline_);
  timer_.async_wait([this, generation, owner = owner_](std::error_code ec) {
    if (ec) return;
    const auto alive = owner.lock();  // the timer lives inside its owner
    if (!alive || generation != generation_) return;
    if (Clock::now() < deadline_) return wait(generation);  // pushed back meanwhile
    pending_ = false;
    const auto onExpiry = onExpiry_;  // it may arm this timer again
    onExpiry();
  });
}

void PeerTimer::stop() {
  if (!pending_) return;
  ++generation_;
  pending_ = false;
  timer_.cancel();
}

}  // namespace burrowd::awg
