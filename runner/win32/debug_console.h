// A console of its own for a GUI program started under a debugger, so that its output is seen.
#pragma once

namespace velto::runner {

void OpenDebugConsole();

} // namespace velto::runner
