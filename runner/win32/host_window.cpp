#include "host_window.h"

namespace velto::runner {

HostWindow::~HostWindow() { view_controller_.reset(); }

bool HostWindow::OnCreated() {
    const RECT frame = ClientArea();
    view_controller_ = ViewController::Create(project_, Handle(), frame.right - frame.left, frame.bottom - frame.top);
    if (!view_controller_) return false;
    // Before the app starts, which happens once the message loop runs; one the app lacks is
    // reported and left out, and the app shows what it misses.
    view_controller_->RegisterPlugin(VELTO_PLUGIN_SECURE_STORAGE);
    view_controller_->RegisterPlugin(VELTO_PLUGIN_URL_LAUNCHER);
    EmbedChild(view_controller_->View());
    view_controller_->OnNextFrame([this] { ShowNormal(); });
    // The first frame is drawn while the window is still hidden.
    view_controller_->ForceRedraw();
    return true;
}

void HostWindow::OnDestroyed() { view_controller_.reset(); }

LRESULT HostWindow::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (view_controller_) {
        if (const auto result = view_controller_->HandleTopLevelMessage(window, message, wparam, lparam))
            return *result;
        // Sent to top-level windows only: the app's view, a child, never sees it.
        if (message == WM_FONTCHANGE) view_controller_->ReloadSystemFonts();
    }
    return Win32Window::HandleMessage(window, message, wparam, lparam);
}

} // namespace velto::runner
