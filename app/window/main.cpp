#include "main.h"
#include "log/log.h"

#include "format/failure_text.h"
#include "log/log_file.h"
#include "platform/app_folders.h"
#include "platform/keychain_storage.h"
#include "platform/reduce_motion.h"
#include "theme/theme.h"
#include "tray/app_window.h"
#include "tray/desktop_notices.h"
#include "tray/desktop_notifier.h"
#include "tray/system_tray.h"
#include "ui/licenses/license_registry.h"

#include <QCoro/QCoroQml>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <utility>

// Generated with the QML module: registered here, before any view imports it.
void qml_register_types_Velto();

namespace velto {

void registerLicenses() {
    if (!LicenseRegistry::notices().empty()) return;
    LicenseRegistry::add({QStringLiteral("Xray-core / libXray"), QStringLiteral("Mozilla Public License 2.0\n"
                                                                                "https://github.com/XTLS/Xray-core\n"
                                                                                "https://github.com/XTLS/libXray")});
    LicenseRegistry::add({QStringLiteral("hev-socks5-tunnel"),
                          QStringLiteral("MIT License\nhttps://github.com/heiher/hev-socks5-tunnel")});
    LicenseRegistry::add({QStringLiteral("Twemoji"),
                          QStringLiteral("Flag artwork: Twemoji, © Twitter, Inc and other contributors, "
                                         "via the emoji-datasource-twitter package.\n"
                                         "CC-BY 4.0\n"
                                         "https://github.com/twitter/twemoji\n"
                                         "https://creativecommons.org/licenses/by/4.0/"),
                          QStringLiteral("licenses_twemoji")});
    LicenseRegistry::add({QStringLiteral("Plus Jakarta Sans, Manrope, Rajdhani, Exo 2, Inter"),
                          QStringLiteral("SIL Open Font License 1.1\nhttps://openfontlicense.org")});
    LicenseRegistry::add(
        {QStringLiteral("Qt 6"),
         QStringLiteral(
             "GNU Lesser General Public License 3.0\nhttps://www.qt.io/licensing/open-source-lgpl-obligations")});
    LicenseRegistry::add({QStringLiteral("QCoro"), QStringLiteral("MIT License\nhttps://github.com/qcoro/qcoro")});
    LicenseRegistry::add({QStringLiteral("QtKeychain"),
                          QStringLiteral("BSD 3-Clause License\nhttps://github.com/frankosterfeld/qtkeychain")});
    LicenseRegistry::add(
        {QStringLiteral("nlohmann/json"), QStringLiteral("MIT License\nhttps://github.com/nlohmann/json")});
    LicenseRegistry::add(
        {QStringLiteral("libqrencode"),
         QStringLiteral("GNU Lesser General Public License 2.1\nhttps://fukuchi.org/works/qrencode/")});
    // burrowd, the AmneziaWG helper, is built over these.
    LicenseRegistry::add({QStringLiteral("lwIP (burrowd)"),
                          QStringLiteral("BSD 3-Clause License\nhttps://savannah.nongnu.org/projects/lwip/")});
    LicenseRegistry::add({QStringLiteral("OpenSSL (burrowd, velto)"),
                          QStringLiteral("Apache License 2.0\nhttps://www.openssl.org/source/license.html")});
    LicenseRegistry::add({QStringLiteral("libsodium (burrowd)"), QStringLiteral("ISC License\nhttps://libsodium.org")});
    LicenseRegistry::add({QStringLiteral("ldns (burrowd)"),
                          QStringLiteral("BSD 3-Clause License\nhttps://www.nlnetlabs.nl/projects/ldns/")});
    LicenseRegistry::add({QStringLiteral("Asio (burrowd)"),
                          QStringLiteral("Boost Software License 1.0\nhttps://think-async.com/Asio/")});
}

void registerQml() {
    // Once: the style cannot be set again after a view has loaded Quick Controls.
    static const bool registered = [] {
        startRegisteringShippedFonts();
        registerLicenses();
        QQuickStyle::setStyle(QStringLiteral("Material"));
        QCoro::Qml::registerTypes();
        qml_register_types_Velto();
        return true;
    }();
    (void)registered;
}

void applyAppFont() { QGuiApplication::setFont(veltoDarkTheme().bodyLarge.font); }

std::unique_ptr<QQuickView> createRootView(int width, int height, Strings &strings, RootStart start) {
    auto view = std::make_unique<QQuickView>();
    view->engine()->addImportPath(QStringLiteral("qrc:/"));
    view->rootContext()->setContextProperty(QStringLiteral("S"), &strings);
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->setColor(ThemeData().palette.pageBackground);
    view->resize(width, height);
    if (start == RootStart::Whole) {
        // The shipped fonts were loading while the window was made; the theme waits for them here.
        applyAppFont();
    } else {
        view->setInitialProperties({{QStringLiteral("shellWanted"), false}});
    }
    view->setSource(QUrl(QStringLiteral("qrc:/Velto/ui/VeltoApp.qml")));
    for (const QQmlError &error : view->errors()) std::fprintf(stderr, "%s\n", qPrintable(error.toString()));
    return view;
}

void showShell(QQuickView &view) {
    applyAppFont();
    if (QQuickItem *root = view.rootObject()) root->setProperty("shellWanted", true);
}

AppMain::AppMain(QObject *parent) : QObject(parent) { registerQml(); }

AppMain::~AppMain() {
    // The tray and the view read the state: they go first.
    notices_.reset();
    tray_.reset();
    view_.reset();
    context_.reset();
}

QQuickView &AppMain::createView(int width, int height) {
    view_ = createRootView(width, height, strings_, RootStart::SplashFirst);
    // The rest of the start waits for the splash to be on screen, or for a second without a frame
    // (a window that is never exposed must still start).
    auto begun = std::make_shared<bool>(false);
    const auto begin = [this, begun] {
        if (std::exchange(*begun, true)) return;
        // Login and home are compiled on the type loader's thread while the shell is made here.
        QQmlEngine *engine = view_->engine();
        for (const char *screen : {"qrc:/Velto/ui/login/LoginScreen.qml", "qrc:/Velto/ui/home/HomeScreen.qml"})
            new QQmlComponent(engine, QUrl(QString::fromLatin1(screen)), QQmlComponent::Asynchronous, engine);
        // The services' start runs up to its first wait (the keychain's answer), then the shell is made.
        startDetached(start(), "app start");
        showShell(*view_);
        const int motion = qmlTypeId("Velto", 1, 0, "Motion");
        if (auto *reduceMotion = engine->singletonInstance<ReduceMotion *>(motion)) reduceMotion->followDesktop();
    };
    // A turn later than the frame itself, so that whoever else waits for it (the runner, to show its
    // window) goes first.
    connect(
        view_.get(), &QQuickWindow::frameSwapped, this, [this, begin] { QTimer::singleShot(0, this, begin); },
        static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    QTimer::singleShot(std::chrono::seconds(1), this, begin);
    return *view_;
}

void AppMain::registerPlugin(Plugin plugin) {
    (plugin == Plugin::SecureStorage ? secureStorageRegistered_ : urlLauncherRegistered_) = true;
}

Task<> AppMain::start() {
    QPointer<AppMain> self(this);
    const Settings settings = Settings::load();
    // First, so that a failing start is in the log too.
    RotatingLogFile &log = writeLogTo(RotatingLogFile::inFolder(appSupportFolder(settings.dataDir)));
    qCInfo(lcUi, "Velto VPN %s starting", VELTO_APP_VERSION);
    std::unique_ptr<AppServices> services;
    try {
        // A runner that leaves the plug-in out gets the storage's failure on screen, not a stand-in.
        if (!secureStorageRegistered_) throw SecureStorageUnavailable(Failure(FailureCode::SecureStorageNoModule));
        services = co_await AppServices::create(settings, std::make_unique<KeychainStorage>());
    } catch (const std::exception &failure) {
        qCCritical(lcUi, "start: %s", failure.what());
        if (self) self->setRootProperty("failure", failureText(failure, S::of(self->strings_.language())));
        co_return;
    }
    if (!self) co_return;
    services_ = std::move(services);
    AppState &state = services_->state();
    const AppContext::UrlOpener openUrl =
        urlLauncherRegistered_ ? AppContext::UrlOpener(openInBrowser) : [](const QUrl &) { return false; };
    context_ = std::make_unique<AppContext>(state, services_->account(), services_->settings(), openUrl);
    context_->setDeviceId(services_->device().hwid);
    context_->setLog(&log);
    strings_.setLanguage(state.language());
    connect(&state, &AppState::languageChanged, this, [this] { strings_.setLanguage(services_->state().language()); });
    // Booting from here on, so the root shows the loader until the preferences are read.
    startDetached(state.bootstrap(), "bootstrap");
    setRootProperty("context", QVariant::fromValue(context_.get()));

    systemTray_ = std::make_unique<SystemTray>();
    notifier_ = std::make_unique<DesktopNotifier>(*systemTray_);
    window_ = std::make_unique<AppWindow>(view_.get());
    tray_ = std::make_unique<TrayController>(state, *systemTray_, *notifier_, *window_);
    notices_ = std::make_unique<DesktopNotices>(state, *notifier_);
}

void AppMain::setRootProperty(const char *name, const QVariant &value) {
    // No root object when the QML failed to load; its errors are printed already.
    if (QQuickItem *root = view_ ? view_->rootObject() : nullptr) root->setProperty(name, value);
}

TrayController::CloseAnswer AppMain::handleClose(std::function<void()> done) {
    if (tray_ && tray_->closeRequested() == TrayController::CloseAnswer::KeepInTray)
        return TrayController::CloseAnswer::KeepInTray;
    requestExit(std::move(done));
    return TrayController::CloseAnswer::Exit;
}

void AppMain::requestExit(std::function<void()> done) {
    auto answer = [](QPointer<AppMain> self, std::function<void()> done) -> Task<> {
        try {
            if (self && self->services_) co_await self->services_->state().prepareExit();
        } catch (const std::exception &failure) {
            // The window must still close; what went wrong is logged.
            qCCritical(lcUi, "exit request: %s", failure.what());
        }
        done();
    };
    startDetached(answer(this, std::move(done)), "exit request");
}

} // namespace velto
