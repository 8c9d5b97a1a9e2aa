#pragma once
// The device's clock: what time it is, and calls that wait for a point of that time. The real one
// is the steady clock on the device's event loop; tests move a clock of their own by hand.

#include <asio/io_context.hpp>
#include <chrono>
#include <functional>
#include <memory>

namespace burrowd::awg {

using Clock = std::chrono::steady_clock;

class TimeSource {
public:
    // A call that waits; destroying it cancels the call for good.
    class Wait {
    public:
        virtual ~Wait() = default;
    };

    virtual ~TimeSource() = default;
    virtual Clock::time_point now() const = 0;
    // then runs on the device's loop once now() has reached deadline. Used on that loop only.
    virtual std::unique_ptr<Wait> callAt(Clock::time_point deadline, std::function<void()> then) = 0;
};

std::shared_ptr<TimeSource> steadyTime(asio::io_context &io);

} // namespace burrowd::awg
