#pragma once

#include <chrono>

namespace velto {

// No latency figure waits longer than this: a slower answer counts as a failure.
inline constexpr std::chrono::milliseconds kLatencyBound{2000};

} // namespace velto
