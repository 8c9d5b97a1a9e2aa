/*
 * Allocates a console, points stdout and stderr at it and resyncs the C++ streams; it returns at
 * once when AllocConsole fails.
 */
#include "debug_console.h"

#include <windows.h>

#include <cstdio>
#include <io.h>
#include <iostream>

namespace velto::runner {

void OpenDebugConsole() {
    if (!AllocConsole()) return;
    const bool out = std::freopen("CONOUT$", "w", stdout) != nullptr;
    if (!out) _dup2(_fileno(stdout), 1);
    if (!std::freopen("CONOUT$", "w", stderr)) _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
}

} // namespace velto::runner
