#include "manual_clock.h"

namespace velto::testing {

Task<> ManualClock::sleepFor(std::chrono::milliseconds duration) {
    const auto over = std::make_shared<OneShot>();
    waits_.push_back({now_ + duration, over});
    co_await over->wait();
}

void ManualClock::advance(std::chrono::milliseconds step) {
    now_ += step;
    // Ended only after the list is settled: a woken task may wait again at once.
    std::vector<std::shared_ptr<OneShot>> due;
    std::erase_if(waits_, [&](const Wait &wait) {
        if (wait.end > now_) return false;
        due.push_back(wait.over);
        return true;
    });
    for (const auto &over : due) over->fire();
}

} // namespace velto::testing
