/*
 * Serializes connect attempts. run numbers each attempt and waits out any start already in flight
 * through the shared OneShot. It then runs its own start and publishes connected or error only if
 * no later attempt or overtake() has moved the counter meanwhile.
 */
#include "vpn/connect_sequence.h"

namespace velto {

Task<> ConnectSequence::settled() {
    while (std::shared_ptr<OneShot> starting = starting_) co_await starting->wait();
}

Task<> ConnectSequence::run(const std::function<Task<>(std::uint64_t attempt)> &start) {
    const std::uint64_t attempt = ++attempt_;
    publish_(VpnState::Connecting);
    co_await settled();
    if (!current(attempt)) co_return;
    auto starting = std::make_shared<OneShot>();
    starting_ = starting;
    std::exception_ptr failure;
    try {
        co_await start(attempt);
    } catch (...) {
        failure = std::current_exception();
    }
    // Cleared before firing, so a waiter woken by fire finds no start and leaves the loop in
    // settled().
    starting_.reset();
    starting->fire();
    if (!current(attempt)) co_return;
    if (!failure) {
        publish_(VpnState::Connected);
        co_return;
    }
    // Whatever went wrong, the state must not stay at connecting.
    publish_(VpnState::Error);
    std::rethrow_exception(failure);
}

} // namespace velto
