/* The app's embedding interface: what a window runner needs to host the app. The runner loads
   the app library at run time and resolves these names; it knows nothing else of the app. */
#ifndef VELTO_EMBEDDING_H
#define VELTO_EMBEDDING_H

#if defined(_WIN32)
#define VELTO_EMBED_EXPORT __declspec(dllexport)
#else
#define VELTO_EMBED_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VeltoEngine VeltoEngine;
typedef struct VeltoView VeltoView;
typedef void (*VeltoCallback)(void *context);

/* The engine: the app's services and its QML engine. The arguments are the program's own,
   without the program name, in UTF-8. On Linux the runner makes the application object first:
   a QApplication (Qt Widgets), which the tray icon needs; under a plain QGuiApplication the app
   runs without a tray. On Windows the app makes it. */
VELTO_EMBED_EXPORT VeltoEngine *velto_engine_create(int argc, const char *const *argv);
VELTO_EMBED_EXPORT void velto_engine_destroy(VeltoEngine *engine);

/* The registrar names of the app's two platform plug-ins. */
#define VELTO_PLUGIN_SECURE_STORAGE "SecureStoragePlugin"
#define VELTO_PLUGIN_URL_LAUNCHER "UrlLauncherPlugin"
/* Registers the app's plug-in of that registrar name with the engine. The app uses only the
   plug-ins registered before it starts, at the first turn of the event loop after its view is
   made. Returns 0 when the app has no plug-in of that name. */
VELTO_EMBED_EXPORT int velto_engine_register_plugin(VeltoEngine *engine, const char *registrar_name);

/* The system's set of fonts changed (a font was installed or removed): the engine reads it
   again and its view lays its text out anew. */
VELTO_EMBED_EXPORT void velto_engine_reload_fonts(VeltoEngine *engine);

/* The view of the app's root, hidden, at the given logical size; the engine owns it.
   Null when the root view cannot be built. */
VELTO_EMBED_EXPORT VeltoView *velto_view_create(VeltoEngine *engine, int width, int height);
/* The view's native window (a QWindow on Linux). */
VELTO_EMBED_EXPORT void *velto_view_native(VeltoView *view);
/* Called once, when the view's next frame is ready to be drawn (the first frame is ready
   while the window is still hidden). */
VELTO_EMBED_EXPORT void velto_view_on_next_frame(VeltoView *view, VeltoCallback callback, void *context);
VELTO_EMBED_EXPORT void velto_view_redraw(VeltoView *view);

/* Top-level window messages the app may handle. */
enum { VELTO_MESSAGE_CLOSE = 1 };
/* What velto_view_handle_message returns. */
enum { VELTO_NOT_HANDLED = 0, VELTO_HANDLED = 1, VELTO_KEPT_IN_TRAY = 2 };
/* VELTO_HANDLED when the app handled the message. For VELTO_MESSAGE_CLOSE the app takes the
   close over: it answers the exit request (a running tunnel is torn down first) and then
   calls done, after which the runner lets the window go. Or, for VELTO_MESSAGE_CLOSE,
   VELTO_KEPT_IN_TRAY: the app keeps running in the tray and has hidden the window itself; done
   is never called, the window stays, and a later close asks again. The app's tray menu ends
   the app by closing the window as its title bar's button does. */
VELTO_EMBED_EXPORT int velto_view_handle_message(VeltoView *view, int message, VeltoCallback done, void *context);

#ifdef __cplusplus
}
#endif

#endif
