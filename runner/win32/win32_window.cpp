/*
 * Creates a top-level window whose procedure passes each message to the Win32Window that created
 * it, found through the window's user data. Open tears down any earlier window, registers the
 * shared class once, and scales the logical origin and size by the monitor's DPI. A count of live
 * objects decides when teardown may unregister the class. Subclasses hook into creation and
 * destruction and embed one child view that follows the client area.
 */
#include "win32_window.h"

#include "resources/resource.h"
#include "title_bar_theme.h"

namespace velto::runner {

namespace {

constexpr wchar_t kWindowClass[] = L"VELTO_VPN_RUNNER_WINDOW";

// Counts Win32Window objects that exist, not windows that are open.
int g_live_windows = 0;
bool g_class_registered = false;

// Registration is skipped when it is already done; a failed registration leaves the flag false, so
// the next Open tries again.
bool RegisterWindowClass(WNDPROC procedure) {
    if (g_class_registered) return true;
    WNDCLASSW window_class{};
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.lpszClassName = kWindowClass;
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hIcon = LoadIconW(window_class.hInstance, MAKEINTRESOURCEW(IDI_APP_ICON));
    window_class.lpfnWndProc = procedure;
    g_class_registered = RegisterClassW(&window_class) != 0;
    return g_class_registered;
}

void UnregisterWindowClass() {
    if (!g_class_registered) return;
    UnregisterClassW(kWindowClass, GetModuleHandleW(nullptr));
    g_class_registered = false;
}

// The DPI of the monitor nearest to a point; 96 when the system cannot tell.
UINT MonitorDpi(POINT point) {
    HMONITOR monitor = MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST);
    // Windows 8.1 and later; looked up so that older systems fall back to the system DPI.
    using GetDpiForMonitorFn = HRESULT(WINAPI *)(HMONITOR, int, UINT *, UINT *);
    if (HMODULE shcore = LoadLibraryW(L"shcore.dll")) {
        auto get_dpi =
            reinterpret_cast<GetDpiForMonitorFn>(reinterpret_cast<void *>(GetProcAddress(shcore, "GetDpiForMonitor")));
        UINT x = 0;
        UINT y = 0;
        const bool known = get_dpi && SUCCEEDED(get_dpi(monitor, 0 /* MDT_EFFECTIVE_DPI */, &x, &y));
        FreeLibrary(shcore);
        if (known) return x;
    }
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
    if (screen) ReleaseDC(nullptr, screen);
    // Falls back to the system-wide DPI, and to 96 when even that cannot be read.
    return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

// Truncates toward zero: 100 logical pixels at 144 DPI (scale 1.5) give 150, and 101 give 151.
int Scale(int logical, double scale) { return static_cast<int>(logical * scale); }

// Windows 10 before 1703 scales the non-client area only when asked; later systems do it
// for per-monitor v2 windows and lack nothing when the call is missing.
void EnableNonClientDpiScalingWhenOffered(HWND window) {
    HMODULE user32 = GetModuleHandleW(L"User32.dll");
    if (!user32) return;
    using EnableFn = BOOL(WINAPI *)(HWND);
    if (auto enable =
            reinterpret_cast<EnableFn>(reinterpret_cast<void *>(GetProcAddress(user32, "EnableNonClientDpiScaling"))))
        enable(window);
}

} // namespace

Win32Window::Win32Window() { ++g_live_windows; }

// The count drops before Teardown runs, so the last object's teardown unregisters the class.
Win32Window::~Win32Window() {
    --g_live_windows;
    Teardown();
}

bool Win32Window::Open(const std::wstring &title, Point origin, Size size) {
    Teardown();
    if (!RegisterWindowClass(WindowProc)) return false;

    // For example, origin (100, 100) on a 120-DPI monitor gives scale 1.25 and places the window
    // at (125, 125).
    const double scale = MonitorDpi(POINT{origin.x, origin.y}) / 96.0;
    HWND window = CreateWindowW(kWindowClass, title.c_str(), WS_OVERLAPPEDWINDOW, Scale(origin.x, scale),
                                Scale(origin.y, scale), Scale(size.width, scale), Scale(size.height, scale), nullptr,
                                nullptr, GetModuleHandleW(nullptr), this);
    if (!window) return false;
    ApplyTitleBarTheme(window);
    // The derived class finishes its setup here; if that fails, Open fails while the window still
    // exists.
    return OnCreated();
}

void Win32Window::ShowNormal() { ShowWindow(window_, SW_SHOWNORMAL); }

void Win32Window::Teardown() {
    // OnDestroyed runs on every Teardown, even when there is no window. Called from the
    // destructor, it reaches only this base version, because the derived part is already gone.
    OnDestroyed();
    if (window_) {
        // DestroyWindow sends WM_DESTROY, whose handler clears window_ and runs Teardown again
        // before this call returns.
        DestroyWindow(window_);
        window_ = nullptr;
    }
    if (g_live_windows == 0) UnregisterWindowClass();
}

void Win32Window::EmbedChild(HWND child) {
    child_content_ = child;
    SetParent(child, window_);
    const RECT frame = ClientArea();
    MoveWindow(child, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
    SetFocus(child);
}

RECT Win32Window::ClientArea() const {
    RECT frame{};
    GetClientRect(window_, &frame);
    return frame;
}

LRESULT CALLBACK Win32Window::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Passing this through the creation parameters lets WM_NCCREATE bind the window to its object,
    // so later messages reach HandleMessage. Messages that arrive before it go to the default
    // procedure.
    if (message == WM_NCCREATE) {
        auto *create = reinterpret_cast<CREATESTRUCTW *>(lparam);
        auto *self = static_cast<Win32Window *>(create->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        EnableNonClientDpiScalingWhenOffered(window);
        self->window_ = window;
    } else if (auto *self = reinterpret_cast<Win32Window *>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
        return self->HandleMessage(window, message, wparam, lparam);
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_DESTROY:
        // window_ is cleared first so that the nested Teardown does not destroy the window a
        // second time.
        window_ = nullptr;
        Teardown();
        if (quit_when_closed_) PostQuitMessage(0);
        return 0;
    case WM_DPICHANGED: {
        // lParam holds the system's suggested rectangle for the new DPI, and adopting it keeps the
        // window in proportion.
        const auto *suggested = reinterpret_cast<const RECT *>(lparam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE:
        if (child_content_) {
            const RECT frame = ClientArea();
            MoveWindow(child_content_, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
        }
        return 0;
    case WM_ACTIVATE:
        if (child_content_) SetFocus(child_content_);
        return 0;
    case WM_DWMCOLORIZATIONCOLORCHANGED: ApplyTitleBarTheme(window); return 0;
    default: return DefWindowProcW(window, message, wparam, lparam);
    }
}

} // namespace velto::runner
