/*
 * Implements awg::TimeSource with a clock that only advance moves. callAt stores each callback in
 * due_ under its deadline plus an arming counter. The ManualWait it returns erases that entry when
 * destroyed, which cancels the call. advance runs due entries in key order on the device's loop.
 */
#include "support/manual_time.h"

#include "support/on_loop.h"

namespace burrowd::test {

class ManualTime::ManualWait final : public Wait {
public:
    ManualWait(ManualTime &time, Key key) : time_(time), key_(key) {}
    ~ManualWait() override { time_.due_.erase(key_); }

private:
    ManualTime &time_;
    const Key key_;
};

std::unique_ptr<awg::TimeSource::Wait> ManualTime::callAt(awg::Clock::time_point deadline, std::function<void()> then) {
    const Key key{deadline, ++armed_};
    due_.emplace(key, std::move(then));
    return std::make_unique<ManualWait>(*this, key);
}

void ManualTime::advance(awg::Clock::duration step) {
    onLoop(io_, [&] {
        const awg::Clock::time_point target = now_ + step;
        // Equal deadlines run in arming order. A callback that arms a new call due at or before
        // target runs within the same advance.
        while (!due_.empty() && due_.begin()->first.first <= target) {
            const auto next = due_.begin();
            now_ = std::max(now_, next->first.first);
            const std::function<void()> then = std::move(next->second);
            due_.erase(next); // its Wait may go while it runs, or later: either finds nothing to erase
            then();
        }
        now_ = target;
    });
}

} // namespace burrowd::test
