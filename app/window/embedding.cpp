/*
 * Exposes one AppMain to a runner through C functions: the engine owns the app, and the view
 * handle it owns points at that app and at its QQuickView. The runner creates the engine,
 * registers plug-ins, creates the view, takes its native window, waits for a frame, redraws, and
 * routes its close here. A second view creation replaces the earlier handle.
 */
#include "embedding.h"
#ifdef _WIN32
#include "embedding_win32.h"
#endif

#include "main.h"
#include "theme/theme.h"

#include <string_view>

#include <QQuickWindow>
#include <QTimer>

#include <memory>

struct VeltoView {
    velto::AppMain *app;
    QQuickView *window;
};

struct VeltoEngine {
    velto::AppMain app;
    std::unique_ptr<VeltoView> view;
};

extern "C" {

// The app takes no arguments of its own yet; the runner passes them for when it does.
VeltoEngine *velto_engine_create(int, const char *const *) {
#ifdef _WIN32
    velto::embedding::ensureGuiApplication();
#endif
    return new VeltoEngine;
}

void velto_engine_destroy(VeltoEngine *engine) { delete engine; }

int velto_engine_register_plugin(VeltoEngine *engine, const char *registrar_name) {
    // A null name is refused like an unknown one.
    if (!registrar_name) return 0;
    const std::string_view name(registrar_name);
    if (name == VELTO_PLUGIN_SECURE_STORAGE)
        engine->app.registerPlugin(velto::AppMain::Plugin::SecureStorage);
    else if (name == VELTO_PLUGIN_URL_LAUNCHER)
        engine->app.registerPlugin(velto::AppMain::Plugin::UrlLauncher);
    else
        return 0;
    return 1;
}

void velto_engine_reload_fonts(VeltoEngine *) { velto::reloadSystemFonts(); }

VeltoView *velto_view_create(VeltoEngine *engine, int width, int height) {
    QQuickView &window = engine->app.createView(width, height);
    // Null root means the QML failed to load; the engine's view handle is then left as it was.
    if (!window.rootObject()) return nullptr;
    engine->view = std::make_unique<VeltoView>(VeltoView{&engine->app, &window});
    return engine->view.get();
}

void *velto_view_native(VeltoView *view) {
#ifdef _WIN32
    return velto::embedding::nativeChildWindow(view->window);
#else
    // Elsewhere the native window is the QQuickView itself, upcast to QWindow.
    return static_cast<QWindow *>(view->window);
#endif
}

void velto_view_on_next_frame(VeltoView *view, VeltoCallback callback, void *context) {
    // The zero timer is parented to the window, so the callback is dropped if the window goes
    // first.
    if (!view->window->isVisible()) {
        // A hidden window draws nothing; its first frame is ready once the root exists.
        QTimer::singleShot(0, view->window, [callback, context] { callback(context); });
        return;
    }
    // Shared so the lambda can disconnect itself, making the callback run on the first swapped
    // frame only.
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = QObject::connect(view->window, &QQuickWindow::frameSwapped, view->window, [once, callback, context] {
        QObject::disconnect(*once);
        callback(context);
    });
}

void velto_view_redraw(VeltoView *view) {
#ifdef _WIN32
    velto::embedding::showEmbedded(view->window);
#endif
    view->window->update();
}

int velto_view_handle_message(VeltoView *view, int message, VeltoCallback done, void *context) {
    if (message != VELTO_MESSAGE_CLOSE) return VELTO_NOT_HANDLED;
    const auto answer = view->app->handleClose([done, context] { done(context); });
    // Exit maps to VELTO_HANDLED.
    return answer == velto::TrayController::CloseAnswer::KeepInTray ? VELTO_KEPT_IN_TRAY : VELTO_HANDLED;
}

} // extern "C"
