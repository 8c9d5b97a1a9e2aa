/*
 * Counts what the process still holds, so tests can compare before and after: open descriptors as
 * entries of /proc/self/fd, and lwIP's active and TIME-WAIT connection lists plus the stacks'
 * connection index. The last three are read through onLoop, so they are taken on the stacks' own
 * loop thread.
 */
#include "support/process_counts.h"

#include <filesystem>
#include <iterator>

#include "support/on_loop.h"

// After asio: lwIP's headers define macros that clash with its names.
#include <lwip/priv/tcp_priv.h>

namespace burrowd::test {

std::size_t openDescriptors() {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator{}));
}

namespace {

// Walks the singly linked pcb list through next; a null list counts 0.
std::size_t length(const tcp_pcb *list) {
    std::size_t count = 0;
    for (const tcp_pcb *pcb = list; pcb; pcb = pcb->next) ++count;
    return count;
}

} // namespace

std::size_t stackConnections(asio::io_context &io) {
    return onLoop(io, [] { return length(tcp_active_pcbs); });
}

std::size_t waitingConnections(asio::io_context &io) {
    return onLoop(io, [] { return length(tcp_tw_pcbs); });
}

std::size_t indexedConnections(asio::io_context &io) {
    return onLoop(io, [] { return burrowd_tcp_index_size(); });
}

} // namespace burrowd::test
