// The connect that the engines share, with starts that the test holds and lets go.
#include "vpn/connect_sequence.h"

#include "complete.h"
#include "gate.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace velto {
namespace {

using testing::complete;
using testing::Gate;

struct SequenceTest : ::testing::Test {
    std::vector<VpnState> states;
    ConnectSequence sequence{[this](VpnState state) { states.push_back(state); }};
    std::vector<std::uint64_t> started;

    // A start that waits for the gate, then fails with failure unless it is empty.
    std::function<Task<>(std::uint64_t)> held(Gate &gate, const char *failure = "") {
        return [this, &gate, failure](std::uint64_t attempt) -> Task<> {
            started.push_back(attempt);
            co_await gate.wait();
            if (*failure) throw std::runtime_error(failure);
        };
    }
};

TEST_F(SequenceTest, AStartEndsConnectedOrInErrorWithItsFailure) {
    struct Case {
        const char *failure;
        VpnState last;
    } cases[] = {{"", VpnState::Connected}, {"no core", VpnState::Error}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.failure);
        states.clear();
        Gate gate;
        const auto start = held(gate, c.failure);
        Task<> connecting = sequence.run(start);
        EXPECT_TRUE(sequence.starting());
        gate.open();
        if (*c.failure) {
            EXPECT_THROW(complete(connecting), std::runtime_error);
        } else {
            complete(connecting);
        }
        EXPECT_FALSE(sequence.starting());
        EXPECT_EQ(states, (std::vector<VpnState>{VpnState::Connecting, c.last}));
    }
}

// An overtaken start reports nothing after connecting, and its failure is nobody's.
TEST_F(SequenceTest, AnOvertakenStartReportsNothingAndNeverFails) {
    for (const char *failure : {"", "no core"}) {
        SCOPED_TRACE(failure);
        states.clear();
        Gate gate;
        const auto start = held(gate, failure);
        Task<> connecting = sequence.run(start);
        sequence.overtake();
        gate.open();
        EXPECT_NO_THROW(complete(connecting));
        EXPECT_EQ(states, std::vector<VpnState>{VpnState::Connecting});
    }
}

// A second connect waits for the first start to end; the first, overtaken, says nothing more,
// and a connect overtaken while it waits never starts.
TEST_F(SequenceTest, OneStartRunsAtATime) {
    Gate first, second, third;
    const auto startOne = held(first), startTwo = held(second), startThree = held(third);
    Task<> one = sequence.run(startOne);
    Task<> two = sequence.run(startTwo);
    Task<> three = sequence.run(startThree);
    EXPECT_EQ(started, std::vector<std::uint64_t>{1});
    first.open();
    complete(one);
    third.open();
    complete(three);
    EXPECT_EQ(started, (std::vector<std::uint64_t>{1, 3}));
    EXPECT_TRUE(sequence.current(3));
    complete(two);
    Task<> settled = sequence.settled();
    complete(settled);
    EXPECT_EQ(states, (std::vector<VpnState>{VpnState::Connecting, VpnState::Connecting, VpnState::Connecting,
                                             VpnState::Connected}));
}

} // namespace
} // namespace velto
