#pragma once
// Windows has no parent-death signal. A helper put into a job with kill-on-close ends when the
// last handle to the job closes, which Windows does when the app's process ends, crashed or not.
// Plain Win32, so its own test program builds with mingw-w64 and runs under Wine.

#include <cstdint>

namespace velto {

// Puts the running process with this id into the app's kill-on-close job; false if Windows refused.
bool endWithThisProcess(std::uint32_t processId);

} // namespace velto
