/*
 * Checks that a task started detached, which no caller awaits, hands a later failure to the
 * process-wide handler. The message carries the task's label. A gate holds the task until the test
 * has checked that nothing was reported early, and the previous handler is put back at the end.
 */
#include "async/task.h"

#include "gate.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace velto {
namespace {

// Shared by the handler and the test because a plain function pointer cannot capture state. It is
// cleared at the start of the test.
std::vector<std::string> reported;

void record(const char *what, const char *message) { reported.push_back(std::string(what) + ": " + message); }

Task<> failLater(testing::Gate &gate) {
    co_await gate.wait();
    throw std::runtime_error("диск полон");
}

TEST(StartDetached, AFailureReachesTheUnhandledFailureHandler) {
    reported.clear();
    UnhandledFailureHandler previous = setUnhandledFailureHandler(&record);
    testing::Gate gate;
    // The failure happens only after the gate opens. The handler is checked later through polling,
    // because the task resumes asynchronously.
    startDetached(failLater(gate), "saving preferences");
    EXPECT_TRUE(reported.empty());
    gate.open();
    ASSERT_TRUE(testing::waitUntil([] { return !reported.empty(); }));
    EXPECT_EQ(reported, std::vector<std::string>{"saving preferences: диск полон"});
    setUnhandledFailureHandler(previous);
}

} // namespace
} // namespace velto
