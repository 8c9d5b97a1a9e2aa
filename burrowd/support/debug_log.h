#pragma once
// Debug lines for whoever runs burrowd by hand: written to standard error, and only when the
// environment variable BURROWD_DEBUG is not empty, because the app reads standard output line by line.

#include <string>

namespace burrowd {

bool debugLogEnabled();
void debugLog(const std::string &line);

} // namespace burrowd
