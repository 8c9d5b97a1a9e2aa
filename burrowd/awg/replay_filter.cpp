/*
 * Tracks the highest counter seen plus a ring of 32 bit-blocks covering the 1984 counters before
 * it.
 */
#include "awg/replay_filter.h"

namespace burrowd::awg {

bool ReplayFilter::accept(std::uint64_t counter, std::uint64_t limit) {
    if (counter >= limit) return false;
    std::uint64_t block = counter / kBlockBits;
    if (counter > last_) {
        // Clear the blocks that the window moves past.
        const std::uint64_t lastBlock = last_ / kBlockBits;
        // Capped at kBlocks: a jump of any size clears at most the whole ring once.
        std::uint64_t steps = block - lastBlock;
        if (steps > kBlocks) steps = kBlocks;
        for (std::uint64_t i = 1; i <= steps; ++i) blocks_[(lastBlock + i) % kBlocks] = 0;
        last_ = counter;
    } else if (last_ - counter > kWindowSize) {
        return false;
    }
    std::uint64_t &bits = blocks_[block % kBlocks];
    const std::uint64_t mask = std::uint64_t{1} << (counter % kBlockBits);
    // A set bit means this counter was already accepted.
    if (bits & mask) return false;
    bits |= mask;
    return true;
}

void ReplayFilter::reset() {
    last_ = 0;
    blocks_.fill(0);
}

} // namespace burrowd::awg
