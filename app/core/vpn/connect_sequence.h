#pragma once

#include "async/one_shot.h"
#include "async/task.h"
#include "vpn/vpn_engine.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace velto {

// The connect that the engines share. Each connect is an attempt with its own number; a
// disconnect, a shutdown or a later connect overtakes it. One start runs at a time: the next
// waits until the one before has ended, whatever its outcome. A start that was overtaken
// reports nothing and never fails; what it started is stopped by the call that overtook it.
class ConnectSequence {
public:
    // publish: the engine's way of reporting its states.
    explicit ConnectSequence(std::function<void(VpnState)> publish) : publish_(std::move(publish)) {}

    // Reports connecting, runs start (given its attempt's number) once no other start runs,
    // then reports connected, or error and rethrows start's failure.
    // By reference: a by-value argument to a coroutine inside co_await is what GCC 12
    // mishandles; the caller keeps start alive until run has ended.
    Task<> run(const std::function<Task<>(std::uint64_t attempt)> &start);

    // A disconnect or shutdown: a connect under way must not end connected.
    void overtake() { ++attempt_; }
    // Whether nothing has overtaken the attempt.
    bool current(std::uint64_t attempt) const { return attempt == attempt_; }
    // Whether a start runs now.
    bool starting() const { return starting_ != nullptr; }
    // Waits until no start runs.
    Task<> settled();

private:
    std::function<void(VpnState)> publish_;
    std::uint64_t attempt_ = 0;
    std::shared_ptr<OneShot> starting_;
};

} // namespace velto
