// A peer's timers are armed again for nearly every packet; only the latest arming may fire.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "awg/peer.h"
#include "support/loop_thread.h"
#include "support/manual_time.h"
#include "support/on_loop.h"

namespace burrowd::awg {
namespace {

using namespace std::chrono_literals;

// Timers on a clock that moves only when the test moves it; they are armed on its loop, like the device's.
struct TimerFixture {
    test::LoopThread loop;
    std::shared_ptr<test::ManualTime> time = std::make_shared<test::ManualTime>(loop.io());
    std::shared_ptr<int> owner = std::make_shared<int>(0);
    PeerTimer timer{*time};
    int fired = 0;
    Clock::time_point firedAt;

    void arm(Clock::duration after) {
        onLoop(loop.io(), [&] {
            timer.arm(after, owner, [this] {
                ++fired;
                firedAt = time->now();
            });
        });
    }
    Clock::time_point now() {
        return onLoop(loop.io(), [&] { return time->now(); });
    }
};

TEST(PeerTimer, PushedBackFiresOnceAfterTheLatestDeadline) {
    TimerFixture t;
    t.arm(20ms);
    for (int i = 0; i < 50; ++i) {
        t.time->advance(1ms);
        t.arm(150ms);
    }
    const Clock::time_point lastArm = t.now();
    t.time->advance(149ms);
    EXPECT_EQ(t.fired, 0) << "not before the latest deadline";
    t.time->advance(1ms);
    EXPECT_EQ(t.fired, 1);
    EXPECT_EQ(t.firedAt - lastArm, 150ms);
    t.time->advance(1h);
    EXPECT_EQ(t.fired, 1) << "the earlier armings are spent";
    EXPECT_FALSE(t.timer.pending());
}

TEST(PeerTimer, BroughtForwardFiresAtTheEarlierDeadline) {
    TimerFixture t;
    t.arm(1h);
    t.arm(20ms);
    t.time->advance(19ms);
    EXPECT_EQ(t.fired, 0);
    t.time->advance(1ms);
    EXPECT_EQ(t.fired, 1);
    t.time->advance(2h);
    EXPECT_EQ(t.fired, 1);
}

// A pushed-back timer that is stopped, or whose owner is gone, never fires, while a timer armed the
// same way beside it does: the clock did pass both deadlines.
TEST(PeerTimer, NothingFiresAfterStopOrOnceTheOwnerIsGone) {
    struct Case {
        const char *name;
        void (*end)(TimerFixture &);
        bool stopped;
    };
    for (const Case &c : {Case{"stop", [](TimerFixture &t) { onLoop(t.loop.io(), [&] { t.timer.stop(); }); }, true},
                          Case{"owner gone", [](TimerFixture &t) { t.owner.reset(); }, false}}) {
        SCOPED_TRACE(c.name);
        TimerFixture t;
        PeerTimer beside{*t.time};
        const auto besideOwner = std::make_shared<int>(0);
        bool besideFired = false;
        t.arm(20ms);
        t.arm(60ms);
        onLoop(t.loop.io(), [&] {
            beside.arm(20ms, besideOwner, [] {});
            beside.arm(60ms, besideOwner, [&] { besideFired = true; });
        });
        c.end(t);
        t.time->advance(1h);
        EXPECT_TRUE(besideFired);
        EXPECT_EQ(t.fired, 0);
        if (c.stopped) {
            EXPECT_FALSE(t.timer.pending());
        }
    }
}

} // namespace
} // namespace burrowd::awg
