/*
 * Raises the open-file soft limit to the hard limit and returns the soft limit in force, unchanged
 * when setrlimit refuses.
 */
#include <sys/resource.h>

#include "platform/descriptor_limit.h"

namespace burrowd {

std::optional<std::uint64_t> raiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::nullopt;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

} // namespace burrowd
