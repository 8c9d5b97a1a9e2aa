/*
 * Runs PeerTimer's deadlines over TimeSource: arm records a deadline and starts a wait only when
 * no running wait ends in time. On waking, the wait either waits again for a later deadline or
 * fires.
 */
#include "awg/peer.h"

namespace burrowd::awg {

void PeerTimer::arm(Clock::duration after, std::weak_ptr<void> owner, std::function<void()> onExpiry) {
    const Clock::time_point deadline = time_.now() + after;
    // A running wait that ends by the new deadline will re-wait on waking, so arming again for
    // every packet starts no new wait.
    const bool waitEndsInTime = pending_ && waitEnds_ <= deadline;
    deadline_ = deadline;
    owner_ = std::move(owner);
    onExpiry_ = std::move(onExpiry);
    pending_ = true;
    if (!waitEndsInTime) wait();
}

void PeerTimer::wait() {
    waitEnds_ = deadline_;
    wait_ = time_.callAt(deadline_, [this, owner = owner_] {
        const auto alive = owner.lock(); // the timer lives inside its owner
        if (!alive) return;
        // The deadline moved later, so the wait re-arms for the new deadline.
        if (time_.now() < deadline_) return wait(); // pushed back meanwhile
        pending_ = false;
        // The callback is copied first because re-arming inside it replaces onExpiry_ while it
        // runs.
        const auto onExpiry = onExpiry_; // it may arm this timer again
        onExpiry();
    });
}

void PeerTimer::stop() {
    if (!pending_) return;
    pending_ = false;
    wait_.reset();
}

} // namespace burrowd::awg
