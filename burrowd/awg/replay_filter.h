#pragma once
// Sliding-window replay protection for transport counters (the block scheme of RFC 6479).

#include <array>
#include <cstdint>

namespace burrowd::awg {

class ReplayFilter {
public:
    static constexpr std::uint64_t kBlockBits = 64;
    static constexpr std::uint64_t kBlocks = 32;
    static constexpr std::uint64_t kWindowSize = (kBlocks - 1) * kBlockBits;

    // True the first time a counter below limit is seen within the window; it is then recorded.
    bool accept(std::uint64_t counter, std::uint64_t limit);
    void reset();

private:
    std::uint64_t last_ = 0;
    std::array<std::uint64_t, kBlocks> blocks_{};
};

} // namespace burrowd::awg
