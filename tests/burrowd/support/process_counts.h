#pragma once
// What a process holds, for tests that check nothing is left behind.

#include <asio/io_context.hpp>
#include <cstddef>

namespace burrowd::test {

std::size_t openDescriptors();
// Connections the stacks of this process still hold, short of those waiting out TIME-WAIT; asks on
// the stacks' loop.
std::size_t stackConnections(asio::io_context &io);
// Closed connections that the stacks still hold for their TIME-WAIT.
std::size_t waitingConnections(asio::io_context &io);
// What the stacks' index of connections holds: the two counts above, if it is in step with them.
std::size_t indexedConnections(asio::io_context &io);

} // namespace burrowd::test
