#pragma once

#include "async/clock.h"
#include "async/one_shot.h"

#include <memory>
#include <vector>

namespace velto::testing {

// A clock that moves only when the test moves it: a wait ends once the clock has passed its end.
class ManualClock final : public Clock {
public:
    std::chrono::steady_clock::time_point now() const override { return now_; }
    Task<> sleepFor(std::chrono::milliseconds duration) override;

    // Moves on by step and ends every wait that falls due on the way.
    void advance(std::chrono::milliseconds step);
    // How many waits have not ended yet.
    std::size_t waiting() const { return waits_.size(); }

private:
    struct Wait {
        std::chrono::steady_clock::time_point end;
        std::shared_ptr<OneShot> over;
    };
    std::chrono::steady_clock::time_point now_{};
    std::vector<Wait> waits_;
};

} // namespace velto::testing
