#pragma once

#include "tray/window_host.h"

#include <QPointer>
#include <QWindow>

namespace velto {

// The window host over the app's view. On Linux the view is the top-level window; on Windows
// it is a child of the runner's window, which is acted on instead.
class AppWindow final : public WindowHost {
public:
    explicit AppWindow(QWindow *view) : view_(view) {}
    void show() override;
    void hide() override;
    void close() override;

private:
    QPointer<QWindow> view_;
};

} // namespace velto
