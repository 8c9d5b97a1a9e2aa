// dwmapi.dll for the runner's tests: records the window attributes the runner sets, since Wine
// accepts the dark title bar but cannot show it. Loaded instead of Wine's own through
// WINEDLLOVERRIDES=dwmapi=n.
#include "test_log.h"

extern "C" __declspec(dllexport) HRESULT WINAPI
    DwmSetWindowAttribute(HWND window, DWORD attribute, const void *value, DWORD size) {
    wchar_t title[256] = {};
    GetWindowTextW(window, title, 256);
    const unsigned number = size == sizeof(DWORD) ? *static_cast<const DWORD *>(value) : 0xFFFFFFFFu;
    velto::test::Log("dwm-attribute %lu %u size=%lu title=%ls", attribute, number, size, title);
    return S_OK;
}
