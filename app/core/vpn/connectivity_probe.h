#pragma once

#include "async/task.h"

#include <optional>

namespace velto {

struct ProbeResult {
    int okCount = 0;              // successful attempts, 0 to 3
    std::optional<int> avgMs;     // mean latency of the successes; absent when none

    bool operator==(const ProbeResult &) const = default;
};

// Checks whether the internet answers through the tunnel. Never fails.
class ConnectivityProbe {
public:
    virtual ~ConnectivityProbe() = default;
    virtual Task<ProbeResult> probeThroughVpn() = 0;
};

} // namespace velto
