// The runner's side of the app's embedding interface (app/embedding.h): the app library, its
// engine and the engine's view, hosted in one top-level window.
#pragma once

#include "embedding.h"
#include "project.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>

namespace velto::runner {

class ViewController {
public:
    // The engine and a view of width × height pixels for the host window; null, with the reason
    // on standard error, when the library, the engine or the view cannot be made.
    static std::unique_ptr<ViewController> Create(const Project &project, HWND host, int width, int height);
    ~ViewController();
    ViewController(const ViewController &) = delete;
    ViewController &operator=(const ViewController &) = delete;

    HWND View() const { return view_window_; }
    // Registers the app's plug-in of that registrar name with the engine; standard error says
    // when the app has none.
    void RegisterPlugin(const char *registrar_name);
    void ReloadSystemFonts();
    void OnNextFrame(std::function<void()> callback);
    void ForceRedraw();
    // The app's answer to a top-level message, or nothing when the app leaves it to the window.
    std::optional<LRESULT> HandleTopLevelMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    // The app library's functions, resolved once.
    struct Functions;

private:
    ViewController(const Functions &functions, HWND host);

    const Functions &functions_;
    HWND host_;
    VeltoEngine *engine_ = nullptr;
    VeltoView *view_ = nullptr;
    HWND view_window_ = nullptr;
    std::function<void()> next_frame_;
    bool close_asked_ = false;
    bool close_answered_ = false;
};

} // namespace velto::runner
