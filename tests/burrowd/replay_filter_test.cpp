#include <gtest/gtest.h>

#include "awg/replay_filter.h"

namespace burrowd::awg {
namespace {

constexpr std::uint64_t kLimit = ~std::uint64_t{0} - 8192;
constexpr std::uint64_t W = ReplayFilter::kWindowSize;

TEST(ReplayFilter, AcceptsEachCounterOnceWithinTheWindow) {
    struct Step {
        std::uint64_t counter;
        bool accepted;
    };
    // In order, out of order, duplicates, far jumps and the window's edge.
    const Step steps[] = {{0, true},           {1, true},      {1, false},         {0, false},      {5, true},
                          {3, true},           {4, true},      {3, false},         {W + 5, true},   {5, false},
                          {4, false},          {6, true},      {W * 3, true},      {W * 2, true},   {W * 2 - 1, false},
                          {W * 3 + 200, true}, {W * 3, false}, {kLimit - 1, true}, {kLimit, false}, {kLimit - 2, true}};
    ReplayFilter filter;
    for (const Step &step : steps) EXPECT_EQ(filter.accept(step.counter, kLimit), step.accepted) << step.counter;
}

TEST(ReplayFilter, ClearsBitsThatTheWindowMovesPast) {
    ReplayFilter filter;
    for (std::uint64_t c = 0; c < 300; ++c) ASSERT_TRUE(filter.accept(c, kLimit));
    // Jump by exactly the ring's size: the reused blocks must not remember old counters.
    ASSERT_TRUE(filter.accept(300 + 64 * ReplayFilter::kBlocks, kLimit));
    for (std::uint64_t c = 300 + 64 * ReplayFilter::kBlocks - 100; c < 300 + 64 * ReplayFilter::kBlocks; ++c)
        EXPECT_TRUE(filter.accept(c, kLimit)) << c;
    filter.reset();
    EXPECT_TRUE(filter.accept(0, kLimit));
}

} // namespace
} // namespace burrowd::awg
