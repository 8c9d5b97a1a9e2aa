#pragma once

#include "async/task.h"

#include <optional>

namespace velto {

struct CheckResult {
    int okCount = 0;          // successful attempts, 0 to 3
    std::optional<int> avgMs; // mean latency of the successes; absent when none

    bool operator==(const CheckResult &) const = default;
};

// Checks whether the internet answers through the tunnel. Never fails.
class ConnectionChecker {
public:
    virtual ~ConnectionChecker() = default;
    virtual Task<CheckResult> checkThroughVpn() = 0;
};

} // namespace velto
