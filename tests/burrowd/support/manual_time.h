#pragma once
// A device clock that moves only when the test moves it, so timer tests count events, not time.

#include <asio/io_context.hpp>
#include <cstdint>
#include <map>
#include <utility>

#include "awg/time_source.h"

namespace burrowd::test {

class ManualTime final : public awg::TimeSource {
public:
    // io is the loop the device runs on.
    explicit ManualTime(asio::io_context &io) : io_(io) {}

    awg::Clock::time_point now() const override { return now_; }
    std::unique_ptr<Wait> callAt(awg::Clock::time_point deadline, std::function<void()> then) override;

    // Moves the clock on by step on the device's loop, running every call that falls due on the way
    // at its own time, earliest first. When it returns, all they sent is on its way.
    void advance(awg::Clock::duration step);

private:
    class ManualWait;
    using Key = std::pair<awg::Clock::time_point, std::uint64_t>; // deadline, then order of arming

    asio::io_context &io_;
    awg::Clock::time_point now_ = awg::Clock::now();
    std::uint64_t armed_ = 0;
    std::map<Key, std::function<void()>> due_;
};

} // namespace burrowd::test
