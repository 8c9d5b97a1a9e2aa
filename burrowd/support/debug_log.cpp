/*
 * Reads BURROWD_DEBUG only on the first call and caches the answer; each line is written under a
 * mutex so lines from different threads do not interleave.
 */
#include "support/debug_log.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace burrowd {

bool debugLogEnabled() {
    static const bool enabled = [] {
        const char *value = std::getenv("BURROWD_DEBUG");
        return value != nullptr && *value != '\0';
    }();
    return enabled;
}

void debugLog(const std::string &line) {
    if (!debugLogEnabled()) return;
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::fprintf(stderr, "burrowd: %s\n", line.c_str());
}

} // namespace burrowd
