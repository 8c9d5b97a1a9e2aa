#include "platform/descriptor_limit.h"

namespace burrowd {

// Windows bounds sockets by memory, not by a per-process limit.
std::optional<std::uint64_t> raiseDescriptorLimit() { return std::nullopt; }

} // namespace burrowd
