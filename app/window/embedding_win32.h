// The Windows side of the embedding interface (embedding.h). The Win32 runner has no Qt of its
// own: the app makes the GUI application object, and hands its view over as a native child
// window that the runner puts into its own window. Windows only: embedding.cpp calls these
// under _WIN32 from the functions named below.
#pragma once

class QWindow;

namespace velto::embedding {

// From velto_engine_create: the GUI application object, made once when the process has none.
// Its event loop is the runner's message loop.
void ensureGuiApplication();

// From velto_view_native: the view's HWND, frameless and styled as a child window, ready for
// the runner to re-parent into its window.
void *nativeChildWindow(QWindow *view);

// From velto_view_redraw, after the runner has embedded the view: Qt shows it inside the still
// hidden runner window, so it draws its first frame when the runner shows that window.
void showEmbedded(QWindow *view);

// The runner's window around the view, for the tray: shown in front (from hidden or minimised),
// hidden, or asked to close as its title bar's button does (the close reaches the app through
// the runner as an exit request).
void showTopLevel(QWindow *view);
void hideTopLevel(QWindow *view);
void closeTopLevel(QWindow *view);

} // namespace velto::embedding
