#pragma once

#include "app_services.h"
#include "l10n/strings.h"
#include "tray/tray_controller.h"
#include "ui/app_context.h"

#include <QObject>
#include <QQuickView>
#include <QStringList>

#include <functional>
#include <memory>

namespace velto {

class AppWindow;
class DesktopNotices;
class DesktopNotifier;
class SystemTray;

// The app's start: licence notices, services in their order, the root view over them, and the
// exit request. One per process; the embedding interface and the tests drive it.
class AppMain : public QObject {
    Q_OBJECT

public:
    explicit AppMain(QObject *parent = nullptr);
    ~AppMain() override;

    // The hidden root view at a logical size, its splash first. Once that is on screen the
    // services start being made (the runner has registered the platform plug-ins by then), and
    // the rest of the root is made.
    QQuickView &createView(int width, int height);
    // The platform plug-ins the runner gives (embedding.h names them).
    enum class Plugin { SecureStorage, UrlLauncher };
    void registerPlugin(Plugin plugin);
    QQuickView *view() const { return view_.get(); }
    AppServices *services() const { return services_.get(); }

    // The window is closing: answer the exit request (a running tunnel goes down first), then done.
    void requestExit(std::function<void()> done);
    // The window's close from the runner: kept in the tray (the window is hidden, done is not
    // called), or the exit request as above.
    TrayController::CloseAnswer handleClose(std::function<void()> done);

private:
    Task<> start();
    void setRootProperty(const char *name, const QVariant &value);

    bool secureStorageRegistered_ = false;
    bool urlLauncherRegistered_ = false;
    Strings strings_;
    std::unique_ptr<QQuickView> view_;
    std::unique_ptr<AppServices> services_;
    std::unique_ptr<AppContext> context_;
    std::unique_ptr<SystemTray> systemTray_;
    std::unique_ptr<DesktopNotifier> notifier_;
    std::unique_ptr<AppWindow> window_;
    std::unique_ptr<TrayController> tray_;
    std::unique_ptr<DesktopNotices> notices_;
};

// The notices of the third-party work the app ships, for the licences page.
void registerLicenses();
// Once per process, before any view: the style and the app's QML types; the shipped fonts start
// loading meanwhile.
void registerQml();
// The theme's body font for the whole application (its widgets too), once the shipped fonts are in.
void applyAppFont();
// How much of the root view VeltoApp is made with it.
enum class RootStart {
    Whole,       // all of it, the app's font applied first
    SplashFirst, // its first frame only (the splash, which waits for no font); showShell() makes the rest
};
// The root view VeltoApp, hidden, at a logical size, with the strings as "S"; its "context" is
// set once the services exist.
std::unique_ptr<QQuickView> createRootView(int width, int height, Strings &strings, RootStart start = RootStart::Whole);
// The rest of a SplashFirst root: the app's font (the shipped fonts waited for), then the shell.
void showShell(QQuickView &view);

} // namespace velto
