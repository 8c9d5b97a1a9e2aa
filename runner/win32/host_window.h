// The window that hosts the app: its view fills the client area, the window shows at the app's
// first frame, the app's platform plug-ins are registered with its engine, and the app sees
// top-level messages (the close request above all, and font changes) first.
#pragma once

#include "project.h"
#include "view_controller.h"
#include "win32_window.h"

#include <memory>

namespace velto::runner {

class HostWindow : public Win32Window {
public:
    explicit HostWindow(Project project) : project_(std::move(project)) {}
    ~HostWindow() override;

protected:
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
    bool OnCreated() override;
    void OnDestroyed() override;

private:
    Project project_;
    std::unique_ptr<ViewController> view_controller_;
};

} // namespace velto::runner
