/*
 * Real clock: now() reads the steady clock, and each callAt arms its own asio steady_timer on the
 * given io_context, wrapped in a Wait whose destruction cancels it. A shared flag, cleared by the
 * destructor, keeps then from running after the Wait is gone.
 */
#include "awg/time_source.h"

#include <asio/steady_timer.hpp>

namespace burrowd::awg {
namespace {

class SteadyWait final : public TimeSource::Wait {
public:
    SteadyWait(asio::io_context &io, Clock::time_point deadline, std::function<void()> then) : timer_(io, deadline) {
        // A handler already queued when the wait is cancelled still sees success: the flag decides.
        timer_.async_wait([live = live_, then = std::move(then)](std::error_code ec) {
            if (!ec && *live) then();
        });
    }
    ~SteadyWait() override {
        *live_ = false;
        timer_.cancel();
    }

private:
    // Declared before timer_, so it is built first, and the constructor's lambda copies an already
    // valid pointer.
    std::shared_ptr<bool> live_ = std::make_shared<bool>(true);
    asio::steady_timer timer_;
};

class SteadyTime final : public TimeSource {
public:
    explicit SteadyTime(asio::io_context &io) : io_(io) {}
    Clock::time_point now() const override { return Clock::now(); }
    std::unique_ptr<Wait> callAt(Clock::time_point deadline, std::function<void()> then) override {
        return std::make_unique<SteadyWait>(io_, deadline, std::move(then));
    }

private:
    asio::io_context &io_;
};

} // namespace

std::shared_ptr<TimeSource> steadyTime(asio::io_context &io) { return std::make_shared<SteadyTime>(io); }

} // namespace burrowd::awg
