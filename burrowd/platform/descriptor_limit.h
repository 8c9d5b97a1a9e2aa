#pragma once
// Every relay holds a client socket: a desktop session's soft limit of 1024 descriptors would stop
// accepting near a thousand relays, so burrowd lifts it to the hard limit as daemons do.

#include <cstdint>
#include <optional>

namespace burrowd {

// The soft limit afterwards, or empty where the platform has no such limit.
std::optional<std::uint64_t> raiseDescriptorLimit();

} // namespace burrowd
