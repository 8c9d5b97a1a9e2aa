#include "embedding_win32.h"

#include <QApplication>
#include <QWindow>

#include <windows.h>

namespace velto::embedding {

void ensureGuiApplication() {
    if (QGuiApplication::instance()) return;
    // Qt keeps references to these for the life of the application object, which is the
    // life of the process.
    static int argc = 1;
    static char name[] = "velto_vpn";
    static char *argv[] = {name, nullptr};
    // Widgets for the tray icon and its menu.
    new QApplication(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Velto VPN"));
    QGuiApplication::setQuitOnLastWindowClosed(false);
}

void *nativeChildWindow(QWindow *view) {
    view->setFlags(Qt::FramelessWindowHint);
    auto *window = reinterpret_cast<HWND>(view->winId());
    SetWindowLongPtrW(window, GWL_STYLE, WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    return window;
}

void showEmbedded(QWindow *view) {
    if (!view->isVisible() && GetParent(reinterpret_cast<HWND>(view->winId()))) view->show();
}

namespace {

HWND topLevel(QWindow *view) { return GetAncestor(reinterpret_cast<HWND>(view->winId()), GA_ROOT); }

} // namespace

void showTopLevel(QWindow *view) {
    HWND window = topLevel(view);
    ShowWindow(window, IsIconic(window) ? SW_RESTORE : SW_SHOW);
    SetForegroundWindow(window);
}

void hideTopLevel(QWindow *view) { ShowWindow(topLevel(view), SW_HIDE); }

void closeTopLevel(QWindow *view) { PostMessageW(topLevel(view), WM_CLOSE, 0, 0); }

} // namespace velto::embedding
