// The title bar follows the user's app theme: dark when "AppsUseLightTheme" is 0.
#pragma once

#include <windows.h>

namespace velto::runner {

// Leaves the title bar as the system draws it when the setting cannot be read.
void ApplyTitleBarTheme(HWND window);

} // namespace velto::runner
