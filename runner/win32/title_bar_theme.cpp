/*
 * Reads the user's app theme from the registry and sets the window's immersive dark-mode attribute
 * to match.
 */
#include "title_bar_theme.h"

#include <dwmapi.h>

namespace velto::runner {

namespace {
// Missing from mingw-w64's headers.
constexpr DWORD kDwmUseImmersiveDarkMode = 20;
constexpr wchar_t kPersonalizeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
} // namespace

void ApplyTitleBarTheme(HWND window) {
    DWORD light = 0;
    DWORD size = sizeof light;
    if (RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light,
                     &size) != ERROR_SUCCESS)
        return;
    // The stored value is 0 for dark apps, so any nonzero value gives a light title bar.
    const BOOL dark = light == 0;
    DwmSetWindowAttribute(window, kDwmUseImmersiveDarkMode, &dark, sizeof dark);
}

} // namespace velto::runner
