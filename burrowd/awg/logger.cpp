/*
 * Formats one error line stamped with local time, using each platform's reentrant conversion, and
 * passes it to the sink; without a sink it does nothing.
 */
#include "awg/logger.h"

#include <ctime>

namespace burrowd::awg {

void Logger::error(std::string_view message) const {
    if (!sink_) return;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
    sink_("ERROR: " + prefix_ + stamp + " " + std::string(message));
}

} // namespace burrowd::awg
