#include "support/deadline.h"

namespace burrowd {

Deadline::Deadline(asio::any_io_executor executor, std::function<void()> onExpiry)
    : timer_(std::move(executor)), state_(std::make_shared<State>()) {
    state_->onExpiry = std::move(onExpiry);
}

Deadline::~Deadline() { clear(); }

void Deadline::set(std::chrono::steady_clock::time_point at) {
    const unsigned generation = ++state_->generation;
    timer_.expires_at(at);
    // The generation tells a wait that a later set or clear superseded it, even if it already fired.
    timer_.async_wait([state = state_, generation](std::error_code ec) {
        if (ec || generation != state->generation || state->expired) return;
        state->expired = true;
        state->onExpiry();
    });
}

void Deadline::clear() {
    ++state_->generation;
    timer_.cancel();
}

} // namespace burrowd
