// velto_vpn on Linux: the window the user starts. It loads the app library from its data
// folder (installed: the package's library folder), hosts the app's view in a hidden 430 × 800
// window titled "Velto VPN", shows it at the first frame, registers the app's platform plug-ins
// with its engine, and routes the window's close through the app's exit request (or, while the
// app keeps running in its tray, leaves the window hidden).
#include "embedding.h"
#include "platform/install_paths.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QWindow>

#include <QDateTime>
#include <QQuickItem>
#include <QQuickWindow>

#include <cstdio>

namespace {

struct Embedding {
    decltype(&velto_engine_create) engineCreate;
    decltype(&velto_engine_destroy) engineDestroy;
    decltype(&velto_engine_register_plugin) registerPlugin;
    decltype(&velto_view_create) viewCreate;
    decltype(&velto_view_native) viewNative;
    decltype(&velto_view_on_next_frame) onNextFrame;
    decltype(&velto_view_redraw) redraw;
    decltype(&velto_view_handle_message) handleMessage;
};

template <typename F>
bool resolve(QLibrary &library, const char *name, F &out) {
    out = reinterpret_cast<F>(library.resolve(name));
    if (!out) std::fprintf(stderr, "%s: %s\n", name, qPrintable(library.errorString()));
    return out != nullptr;
}

bool load(QLibrary &library, Embedding &e) {
    if (!library.load()) {
        std::fprintf(stderr, "%s\n", qPrintable(library.errorString()));
        return false;
    }
    return resolve(library, "velto_engine_create", e.engineCreate) &&
           resolve(library, "velto_engine_destroy", e.engineDestroy) &&
           resolve(library, "velto_engine_register_plugin", e.registerPlugin) &&
           resolve(library, "velto_view_create", e.viewCreate) && resolve(library, "velto_view_native", e.viewNative) &&
           resolve(library, "velto_view_on_next_frame", e.onNextFrame) &&
           resolve(library, "velto_view_redraw", e.redraw) &&
           resolve(library, "velto_view_handle_message", e.handleMessage);
}

// Holds the window's close until the app has answered its exit request.
class CloseHook : public QObject {
public:
    CloseHook(const Embedding &e, VeltoView *view) : e_(e), view_(view) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() != QEvent::Close || answered_) return false;
        event->ignore();
        if (!asked_) {
            asked_ = true;
            const auto done = [](void *self) {
                static_cast<CloseHook *>(self)->answered_ = true;
                QCoreApplication::quit();
            };
            const int answer = e_.handleMessage(view_, VELTO_MESSAGE_CLOSE, done, this);
            // In the tray the app has hidden the window; the next close asks again.
            if (answer == VELTO_KEPT_IN_TRAY)
                asked_ = false;
            else if (answer == VELTO_NOT_HANDLED)
                done(this);
        }
        return true;
    }

private:
    const Embedding &e_;
    VeltoView *view_;
    bool asked_ = false;
    bool answered_ = false;
};

// A moment of the start on standard output, in milliseconds since the epoch, as the benchmark reads it.
void printMoment(const char *name) {
    std::printf("%s %lld\n", name, static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv) {
    // Widgets for the app's tray icon and its menu.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velto VPN"));
    QApplication::setQuitOnLastWindowClosed(false);

    velto::PartFolders folders = velto::installedPartFolders();
    folders.besideExe = QDir(folders.besideExe).filePath(QStringLiteral("data"));
    QLibrary library(velto::locatePart({}, QStringLiteral("libapp.so"), folders));
    Embedding e{};
    if (!load(library, e)) return 1;

    // The app's arguments: the program's own, without its name.
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    std::vector<QByteArray> utf8;
    for (const QString &a : arguments) utf8.push_back(a.toUtf8());
    std::vector<const char *> argvOut;
    for (const QByteArray &a : utf8) argvOut.push_back(a.constData());

    VeltoEngine *engine = e.engineCreate(int(argvOut.size()), argvOut.data());
    VeltoView *view = engine ? e.viewCreate(engine, 430, 800) : nullptr;
    if (!view) {
        std::fprintf(stderr, "Failed to create view controller.\n");
        if (engine) e.engineDestroy(engine);
        return 1;
    }
    for (const char *plugin : {VELTO_PLUGIN_SECURE_STORAGE, VELTO_PLUGIN_URL_LAUNCHER})
        if (!e.registerPlugin(engine, plugin)) std::fprintf(stderr, "The app has no plug-in %s.\n", plugin);
    auto *window = static_cast<QWindow *>(e.viewNative(view));
    window->setTitle(QStringLiteral("Velto VPN"));
    window->setPosition(10, 10);
    CloseHook hook(e, view);
    window->installEventFilter(&hook);
    e.onNextFrame(
        view, [](void *w) { static_cast<QWindow *>(w)->show(); }, window);
    e.redraw(view);
    // For the start-up benchmark (bench/window): the moment of the first frame on screen, then exit;
    // or, signed in, go on to the moment home's connect button can be pressed, then exit.
    const bool exitAtFirstFrame = qEnvironmentVariableIsSet("VELTO_EXIT_AT_FIRST_FRAME");
    const bool exitWhenInteractive = qEnvironmentVariableIsSet("VELTO_EXIT_WHEN_INTERACTIVE");
    auto *quickWindow = static_cast<QQuickWindow *>(window);
    if (exitAtFirstFrame || exitWhenInteractive)
        QObject::connect(
            quickWindow, &QQuickWindow::frameSwapped, &app,
            [exitAtFirstFrame] {
                printMoment("first-frame");
                if (exitAtFirstFrame) QCoreApplication::quit();
            },
            Qt::SingleShotConnection);
    if (exitWhenInteractive)
        QObject::connect(quickWindow, &QQuickWindow::frameSwapped, &app, [quickWindow] {
            auto *button = quickWindow->contentItem()->findChild<QQuickItem *>(QStringLiteral("connectButton"));
            if (!button || !button->isVisible() || !button->isEnabled()) return;
            printMoment("interactive");
            QCoreApplication::quit();
        });
    // For the package's install test: once the start is over, the first screen (login or home) as a
    // picture in the named file, its name on standard output, then exit.
    if (const QString picture = qEnvironmentVariable("VELTO_FIRST_SCREEN_PNG"); !picture.isEmpty()) {
        QObject::connect(
            quickWindow, &QQuickWindow::frameSwapped, &app, [quickWindow, picture, shown = QString()]() mutable {
                if (!shown.isEmpty()) return;
                QQuickItem *screen = nullptr;
                for (QQuickItem *top : quickWindow->contentItem()->childItems())
                    if ((screen = top->findChild<QQuickItem *>(QStringLiteral("screen")))) break;
                auto *item = screen ? screen->property("item").value<QQuickItem *>() : nullptr;
                if (!item || item->objectName() == QLatin1String("starting")) return;
                // This frame may predate the screen's first drawing; grabbing renders it afresh.
                shown = item->objectName();
                if (!quickWindow->grabWindow().save(picture))
                    std::fprintf(stderr, "The first screen could not be saved to %s.\n", qPrintable(picture));
                std::printf("first-screen %s\n", qPrintable(shown));
                std::fflush(stdout);
                QCoreApplication::quit();
            });
    }

    const int status = app.exec();
    window->removeEventFilter(&hook);
    e.engineDestroy(engine);
    return status;
}
