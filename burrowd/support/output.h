#pragma once

#include <string>

namespace burrowd {

// One whole line on standard output, flushed at once: the app reads it through a pipe, and the
// device's reports come from another thread.
void writeLine(const std::string &line);

} // namespace burrowd
