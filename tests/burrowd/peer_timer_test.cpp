// A peer's timers are armed again for nearly every packet; only the latest arming may fire.
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <chrono>
#include <memory>

#include "awg/peer.h"

namespace burrowd::awg {
namespace {

using namespace std::chrono_literals;

struct TimerFixture {
  asio::io_context io;
  std::shared_ptr<TimeSource> time = steadyTime(io);
  std::shared_ptr<int> owner = std::make_shared<int>(0);
  PeerTimer timer{*time};
  int fired = 0;
  Clock::time_point firedAt;

  void arm(Clock::duration after) {
    timer.arm(after, owner, [this] {
      ++fired;
      firedAt = Clock::now();
    });
  }
  // Runs the loop for at most `limit`, or until the timer has fired.
  void runUntilFired(Clock::duration limit) {
    const auto end = Clock::now() + limit;
    while (fired == 0 && Clock::now() < end) io.run_one_for(10ms);
  }
};

TEST(PeerTimer, PushedBackFiresOnceAfterTheLatestDeadline) {
  TimerFixture t;
  t.arm(20ms);
  Clock::time_point lastArm;
  for (int i = 0; i < 50; ++i) {
    lastArm = Clock::now();
    t.arm(150ms);
  }
  t.runUntilFired(5s);
  t.io.run_for(50ms);
  EXPECT_EQ(t.fired, 1);
  EXPECT_GE(t.firedAt - lastArm, 150ms);
  EXPECT_FALSE(t.timer.pending());
}

TEST(PeerTimer, BroughtForwardFiresAtTheEarlierDeadline) {
  TimerFixture t;
  t.arm(1h);
  t.arm(20ms);
  t.runUntilFired(5s);
  EXPECT_EQ(t.fired, 1);
}

// A pushed-back timer that is stopped, or whose owner is gone, never fires.
TEST(PeerTimer, NothingFiresAfterStopOrOnceTheOwnerIsGone) {
  struct Case {
    const char* name;
    void (*end)(TimerFixture&);
    bool stopped;
  };
  for (const Case& c : {Case{"stop", [](TimerFixture& t) { t.timer.stop(); }, true},
                        Case{"owner gone", [](TimerFixture& t) { t.owner.reset(); }, false}}) {
    TimerFixture t;
    t.arm(20ms);
    t.arm(60ms);
    c.end(t);
    t.io.run_for(200ms);
    EXPECT_EQ(t.fired, 0) << c.name;
    if (c.stopped) EXPECT_FALSE(t.timer.pending());
  }
}

}  // namespace
}  // namespace burrowd::awg
