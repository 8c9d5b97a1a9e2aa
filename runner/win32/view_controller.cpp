/*
 * Loads the app library once and resolves its engine and view entry points into one shared
 * function table. Create builds the engine from the project's arguments, then the view, then takes
 * the view's native window, and any failed step yields null. Later calls forward to the table with
 * the stored engine or view. A close of the host window is first put to the app, and the close is
 * repeated once the app answers.
 */
#include "view_controller.h"

#include <cstdio>
#include <string>
#include <vector>

namespace velto::runner {

// Each pointer takes its type from the declaration in embedding.h, so every call through it is
// checked against that header.
struct ViewController::Functions {
    decltype(&velto_engine_create) engineCreate;
    decltype(&velto_engine_destroy) engineDestroy;
    decltype(&velto_engine_register_plugin) registerPlugin;
    decltype(&velto_engine_reload_fonts) reloadFonts;
    decltype(&velto_view_create) viewCreate;
    decltype(&velto_view_native) viewNative;
    decltype(&velto_view_on_next_frame) onNextFrame;
    decltype(&velto_view_redraw) redraw;
    decltype(&velto_view_handle_message) handleMessage;
};

namespace {

// GetModuleFileNameW returns the full buffer size when the path was cut short, so the buffer
// doubles (260, 520, ...) until the length fits. The trailing separator is kept so that a relative
// path can be appended directly.
std::wstring ExecutableFolder() {
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            std::wstring full(path.data(), length);
            return full.substr(0, full.find_last_of(L"\\/") + 1);
        }
        path.resize(path.size() * 2);
    }
}

template <typename F>
bool Resolve(HMODULE library, const char *name, F &out) {
    // GetProcAddress yields a generic function pointer, and passing it through void* lets it
    // become the typed pointer.
    out = reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(library, name)));
    if (!out) std::fprintf(stderr, "The app library has no %s.\n", name);
    return out != nullptr;
}

// The app library stays loaded for the life of the process: its threads and static objects may
// outlive the engine.
const ViewController::Functions *LoadApp(const std::wstring &relativePath) {
    // The table is shared by every controller; once all names resolve, later calls return it
    // without loading again.
    static ViewController::Functions functions{};
    static bool loaded = false;
    if (loaded) return &functions;
    const std::wstring path = ExecutableFolder() + relativePath;
    // The library's own folder is searched for what it needs (the toolkit's DLLs).
    HMODULE library = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!library) {
        std::fprintf(stderr, "Cannot load the app library %ls (error %lu).\n", path.c_str(), GetLastError());
        return nullptr;
    }
    // The && chain stops at the first name that cannot be resolved and reports only that one;
    // loaded stays false in that case.
    loaded = Resolve(library, "velto_engine_create", functions.engineCreate) &&
             Resolve(library, "velto_engine_destroy", functions.engineDestroy) &&
             Resolve(library, "velto_engine_register_plugin", functions.registerPlugin) &&
             Resolve(library, "velto_engine_reload_fonts", functions.reloadFonts) &&
             Resolve(library, "velto_view_create", functions.viewCreate) &&
             Resolve(library, "velto_view_native", functions.viewNative) &&
             Resolve(library, "velto_view_on_next_frame", functions.onNextFrame) &&
             Resolve(library, "velto_view_redraw", functions.redraw) &&
             Resolve(library, "velto_view_handle_message", functions.handleMessage);
    return loaded ? &functions : nullptr;
}

} // namespace

ViewController::ViewController(const Functions &functions, HWND host) : functions_(functions), host_(host) {}

std::unique_ptr<ViewController> ViewController::Create(const Project &project, HWND host, int width, int height) {
    const Functions *functions = LoadApp(project.appLibrary);
    std::unique_ptr<ViewController> controller;
    if (functions) {
        controller.reset(new ViewController(*functions, host));
        std::vector<const char *> argv;
        for (const std::string &argument : project.arguments) argv.push_back(argument.c_str());
        controller->engine_ = functions->engineCreate(static_cast<int>(argv.size()), argv.data());
        // Each step runs only when the previous one succeeded, so view_window_ stays null after
        // any failure and the check below catches it.
        if (controller->engine_) controller->view_ = functions->viewCreate(controller->engine_, width, height);
        if (controller->view_) controller->view_window_ = static_cast<HWND>(functions->viewNative(controller->view_));
    }
    if (!controller || !controller->view_window_) {
        std::fprintf(stderr, "Failed to create view controller.\n");
        return nullptr;
    }
    return controller;
}

ViewController::~ViewController() {
    // engine_ is null when creation failed before the engine existed, and nothing is destroyed
    // then.
    if (engine_) functions_.engineDestroy(engine_);
}

void ViewController::RegisterPlugin(const char *registrar_name) {
    if (!functions_.registerPlugin(engine_, registrar_name))
        std::fprintf(stderr, "The app has no plug-in %s.\n", registrar_name);
}

void ViewController::ReloadSystemFonts() { functions_.reloadFonts(engine_); }

// The engine takes a plain function plus a context, so a captureless lambda receives this and
// calls the stored callback. A second call made before the frame replaces that callback.
void ViewController::OnNextFrame(std::function<void()> callback) {
    next_frame_ = std::move(callback);
    functions_.onNextFrame(
        view_, [](void *self) { static_cast<ViewController *>(self)->next_frame_(); }, this);
}

void ViewController::ForceRedraw() { functions_.redraw(view_); }

std::optional<LRESULT> ViewController::HandleTopLevelMessage(HWND, UINT message, WPARAM, LPARAM) {
    // Other messages, and a WM_CLOSE that arrives after the app has answered, fall through to the
    // window's own handling.
    if (message != WM_CLOSE || close_answered_) return std::nullopt;
    // The close waits for the app's exit request to be answered; a second close meanwhile is held too.
    if (close_asked_) return 0;
    close_asked_ = true;
    const auto answered = [](void *self) {
        auto *controller = static_cast<ViewController *>(self);
        controller->close_answered_ = true;
        // Closed from the message loop, not from inside the app's callback.
        PostMessageW(controller->host_, WM_CLOSE, 0, 0);
    };
    // For example, the first WM_CLOSE sets close_asked_ and returns 0. When the app later calls
    // answered, close_answered_ is set, and the posted WM_CLOSE then passes straight through to
    // the window.
    switch (functions_.handleMessage(view_, VELTO_MESSAGE_CLOSE, answered, this)) {
    case VELTO_HANDLED: return 0;
    case VELTO_KEPT_IN_TRAY:
        // The app hid the window and keeps running in the tray; the next close asks again.
        close_asked_ = false;
        return 0;
    // Any other result lets this close go ahead, and it also lets later closes through without
    // asking.
    default: close_answered_ = true; return std::nullopt;
    }
}

} // namespace velto::runner
