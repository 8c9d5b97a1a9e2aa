// A stand-in for the app library (data\app.dll) behind the embedding interface, for testing the
// Windows runner under Wine. Its view is a plain child window. It records what the runner gives
// it and what it sees of the runner's window, reports its first frame after a delay, then asks
// the window to close as the title bar's button does and answers the exit request after a delay.
//
// Environment: VELTO_TEST_LOG (the record), VELTO_TEST_FRAME_MS, VELTO_TEST_ANSWER_MS,
// VELTO_TEST_FAIL_VIEW=1 (no view), VELTO_TEST_THEME_TO=0|1 (after the first frame: sets
// "AppsUseLightTheme" and reports a colourisation change), VELTO_TEST_DPI_RECT=l,t,r,b (after
// the first frame: a DPI change suggesting that rectangle), VELTO_TEST_FONT_CHANGE=1 (after the
// first frame: the system's font change message), VELTO_TEST_KEEP_IN_TRAY=1 (the first close
// is kept in the tray: the engine hides the window and answers VELTO_KEPT_IN_TRAY, then closes
// it again as the tray's Quit does).
#include "embedding.h"
#include "test_log.h"

#include <objbase.h>

#include <string>

using velto::test::EnvironmentNumber;
using velto::test::EnvironmentText;
using velto::test::Log;

struct VeltoView {
    HWND window = nullptr;
    VeltoCallback frame = nullptr;
    void *frame_context = nullptr;
    VeltoCallback answer = nullptr;
    void *answer_context = nullptr;
};

struct VeltoEngine {
    VeltoView view;
};

namespace {

enum Timer : UINT_PTR { kFrameTimer = 1, kAnswerTimer = 2 };

// The engine this library made and has not destroyed: calls must name it.
VeltoEngine *g_engine = nullptr;
int g_closes = 0;

const char *Which(VeltoEngine *engine) { return engine && engine == g_engine ? "ours" : "other"; }

std::string Utf8(const wchar_t *text) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) return {};
    std::string utf8(static_cast<size_t>(bytes - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), bytes, nullptr, nullptr);
    return utf8;
}

// What the runner's window looks like from inside: visibility, title, outer rectangle, client
// and view sizes, and whether the view has the keyboard focus.
void LogHost(const char *when, HWND view) {
    HWND host = GetAncestor(view, GA_ROOT);
    wchar_t title[256] = {};
    GetWindowTextW(host, title, 256);
    RECT outer{}, client{}, inner{};
    GetWindowRect(host, &outer);
    GetClientRect(host, &client);
    GetClientRect(view, &inner);
    Log("%s visible=%d host=%d title=%s rect=%ld,%ld,%ld,%ld client=%ldx%ld view=%ldx%ld focus=%d", when,
        IsWindowVisible(host) ? 1 : 0, host != view ? 1 : 0, velto::test::Hex(Utf8(title)).c_str(), outer.left,
        outer.top, outer.right, outer.bottom, client.right, client.bottom, inner.right, inner.bottom,
        GetFocus() == view ? 1 : 0);
}

void AfterFirstFrame(HWND view) {
    HWND host = GetAncestor(view, GA_ROOT);
    const std::string theme = EnvironmentText("VELTO_TEST_THEME_TO");
    if (!theme.empty()) {
        const DWORD light = static_cast<DWORD>(std::atoi(theme.c_str()));
        RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                        L"AppsUseLightTheme", REG_DWORD, &light, sizeof light);
        Log("theme-changed %lu", light);
        SendMessageW(host, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
    }
    RECT suggested{};
    if (std::sscanf(EnvironmentText("VELTO_TEST_DPI_RECT").c_str(), "%ld,%ld,%ld,%ld", &suggested.left, &suggested.top,
                    &suggested.right, &suggested.bottom) == 4) {
        SendMessageW(host, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
        LogHost("dpi-changed", view);
    }
    if (EnvironmentNumber("VELTO_TEST_FONT_CHANGE", 0)) {
        Log("font-change");
        SendMessageW(host, WM_FONTCHANGE, 0, 0);
    }
    PostMessageW(host, WM_SYSCOMMAND, SC_CLOSE, 0);
}

LRESULT CALLBACK ViewProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto *view = reinterpret_cast<VeltoView *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_TIMER && view && wparam == kFrameTimer) {
        KillTimer(window, kFrameTimer);
        LogHost("frame-ready", window);
        const VeltoCallback frame = view->frame;
        view->frame = nullptr;
        if (frame) frame(view->frame_context);
        LogHost("frame-shown", window);
        AfterFirstFrame(window);
        return 0;
    }
    if (message == WM_TIMER && view && wparam == kAnswerTimer) {
        KillTimer(window, kAnswerTimer);
        HWND host = GetAncestor(window, GA_ROOT);
        Log("close-answered host-alive=%d host-exists=%d", host != window && IsWindowVisible(host) ? 1 : 0,
            host != window && IsWindow(host) ? 1 : 0);
        view->answer(view->answer_context);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

} // namespace

extern "C" {

VeltoEngine *velto_engine_create(int argc, const char *const *argv) {
    APTTYPE apartment{};
    APTTYPEQUALIFIER qualifier{};
    const bool com = SUCCEEDED(CoGetApartmentType(&apartment, &qualifier));
    Log("engine-create argc=%d apartment=%s", argc,
        !com                                                       ? "none"
        : apartment == APTTYPE_STA || apartment == APTTYPE_MAINSTA ? "single"
                                                                   : "other");
    for (int i = 0; i < argc; ++i) Log("argument %s", velto::test::Hex(argv[i]).c_str());
    g_engine = new VeltoEngine;
    return g_engine;
}

void velto_engine_destroy(VeltoEngine *engine) {
    Log("engine-destroy");
    if (engine == g_engine) g_engine = nullptr;
    if (engine->view.window && IsWindow(engine->view.window)) DestroyWindow(engine->view.window);
    delete engine;
}

int velto_engine_register_plugin(VeltoEngine *engine, const char *registrar_name) {
    Log("plugin-registered %s engine=%s", registrar_name, Which(engine));
    const std::string name = registrar_name;
    return name == VELTO_PLUGIN_SECURE_STORAGE || name == VELTO_PLUGIN_URL_LAUNCHER ? 1 : 0;
}

void velto_engine_reload_fonts(VeltoEngine *engine) { Log("fonts-reloaded engine=%s", Which(engine)); }

VeltoView *velto_view_create(VeltoEngine *engine, int width, int height) {
    Log("view-create %dx%d", width, height);
    if (EnvironmentNumber("VELTO_TEST_FAIL_VIEW", 0)) return nullptr;
    WNDCLASSW view_class{};
    view_class.lpfnWndProc = ViewProc;
    view_class.hInstance = GetModuleHandleW(nullptr);
    view_class.lpszClassName = L"VELTO_TEST_ENGINE_VIEW";
    RegisterClassW(&view_class);
    // Parked under the message-only window until the runner embeds it.
    HWND window = CreateWindowW(L"VELTO_TEST_ENGINE_VIEW", L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height,
                                HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!window) return nullptr;
    engine->view.window = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&engine->view));
    return &engine->view;
}

void *velto_view_native(VeltoView *view) { return view->window; }

void velto_view_on_next_frame(VeltoView *view, VeltoCallback callback, void *context) {
    Log("next-frame-requested");
    view->frame = callback;
    view->frame_context = context;
    SetTimer(view->window, kFrameTimer, static_cast<UINT>(EnvironmentNumber("VELTO_TEST_FRAME_MS", 300)), nullptr);
}

void velto_view_redraw(VeltoView *view) { LogHost("redraw", view->window); }

int velto_view_handle_message(VeltoView *view, int message, VeltoCallback done, void *context) {
    Log("message %d", message);
    if (message != VELTO_MESSAGE_CLOSE) return 0;
    if (EnvironmentNumber("VELTO_TEST_KEEP_IN_TRAY", 0) && g_closes++ == 0) {
        // As the app's tray does: the window goes out of sight, and Quit closes it later.
        HWND host = GetAncestor(view->window, GA_ROOT);
        ShowWindow(host, SW_HIDE);
        Log("kept-in-tray host-visible=%d", IsWindowVisible(host) ? 1 : 0);
        PostMessageW(host, WM_CLOSE, 0, 0);
        return VELTO_KEPT_IN_TRAY;
    }
    view->answer = done;
    view->answer_context = context;
    // A second close while the first waits: the runner must hold it without asking again.
    PostMessageW(GetAncestor(view->window, GA_ROOT), WM_SYSCOMMAND, SC_CLOSE, 0);
    SetTimer(view->window, kAnswerTimer, static_cast<UINT>(EnvironmentNumber("VELTO_TEST_ANSWER_MS", 500)), nullptr);
    return 1;
}

} // extern "C"
