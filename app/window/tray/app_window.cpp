/*
 * Passes the tray's show, hide and close to the view, and each does nothing once the view is gone.
 * On Windows the window around the view is acted on instead.
 */
#include "tray/app_window.h"

#ifdef _WIN32
#include "embedding_win32.h"
#endif

namespace velto {

void AppWindow::show() {
    if (!view_) return;
#ifdef _WIN32
    embedding::showTopLevel(view_);
#else
    // showNormal clears the minimised state, which show alone would keep.
    if (view_->windowStates() & Qt::WindowMinimized)
        view_->showNormal();
    else
        view_->show();
    view_->raise();
    view_->requestActivate();
#endif
}

void AppWindow::hide() {
    if (!view_) return;
#ifdef _WIN32
    embedding::hideTopLevel(view_);
#else
    view_->hide();
#endif
}

void AppWindow::close() {
    if (!view_) return;
#ifdef _WIN32
    embedding::closeTopLevel(view_);
#else
    // From the event loop, not from inside the menu's handler.
    QMetaObject::invokeMethod(view_, &QWindow::close, Qt::QueuedConnection);
#endif
}

} // namespace velto
