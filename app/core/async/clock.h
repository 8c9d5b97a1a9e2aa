#pragma once

#include "async/task.h"

#include <chrono>

namespace velto {

// Where timed work reads the time and waits; tests step a clock of their own.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::steady_clock::time_point now() const = 0;
    virtual Task<> sleepFor(std::chrono::milliseconds duration) = 0;

    // The steady clock, waiting on the event loop's timers.
    static Clock &steady();
};

} // namespace velto
