#pragma once

#include <QString>

namespace velto {

// "windows" on Windows, "linux" on Linux: the last part of our User-Agent.
QString deviceOs();
// The operating system's version text as the platform reports it.
QString osVersion();

} // namespace velto
