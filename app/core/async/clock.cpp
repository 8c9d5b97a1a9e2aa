/*
 * Supplies the shared real clock: steady-clock time, with waits resumed by an event-loop timer
 * through QCoro.
 */
#include "async/clock.h"

#include <QCoro/QCoroTimer>

namespace velto {
namespace {

class SteadyClock final : public Clock {
public:
    std::chrono::steady_clock::time_point now() const override { return std::chrono::steady_clock::now(); }
    Task<> sleepFor(std::chrono::milliseconds duration) override { co_await QCoro::sleepFor(duration); }
};

} // namespace

Clock &Clock::steady() {
    // Built on first call; every caller gets this same instance.
    static SteadyClock clock;
    return clock;
}

} // namespace velto
