// A desktop's D-Bus services as the app meets them, on the session bus it is started on: the
// notification service (org.freedesktop.Notifications) and, unless --no-tray, a tray host
// (org.kde.StatusNotifierWatcher with a host registered) and, with --portal, the desktop portal's
// link opener (org.freedesktop.portal.OpenURI). It prints one line per call:
//   ready
//   item SERVICE                the app's tray icon registered itself
//   notify SUMMARY<TAB>BODY     a notification
//   open URI                    a link to open
#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QStringList>
#include <QVariantMap>

#include <cstdio>

namespace {

// Flushes after each line so the test process reading the pipe gets every event as soon as it is
// printed.
void say(const QString &line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// Serves the freedesktop notification interface and prints each notification instead of showing
// it.
class Notifications : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    explicit Notifications(QObject *parent) : QDBusAbstractAdaptor(parent) {}

public slots:
    uint Notify(const QString &, uint, const QString &, const QString &summary, const QString &body,
                const QStringList &, const QVariantMap &, int) {
        // Summary and body are joined by a tab, which the tests rely on when they compare lines.
        say(QStringLiteral("notify ") + summary + QLatin1Char('\t') + body);
        // Ids count up from 1 for each notification this process receives.
        return ++last_;
    }
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }
    // QtDBus sends non-const reference parameters as output arguments after the return value, so
    // the reply carries name, vendor, version and spec.
    QString GetServerInformation(QString &vendor, QString &version, QString &spec) {
        vendor = QStringLiteral("test");
        version = QStringLiteral("1");
        spec = QStringLiteral("1.2");
        return QStringLiteral("fake-desktop");
    }
    // Accepted and ignored, because nothing is ever displayed.
    void CloseNotification(uint) {}

private:
    uint last_ = 0;
};

// A StatusNotifierWatcher that always reports a host as registered, so a client treats the tray as
// present.
class Watcher : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    explicit Watcher(QObject *parent) : QDBusAbstractAdaptor(parent) {}
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const { return items_; }

public slots:
    // The QDBusMessage parameter gives the caller's message. With Qt's object-path form, a caller
    // ":1.42" sending "/StatusNotifierItem" is stored as ":1.42/StatusNotifierItem", and the test
    // splits the service off at the first slash.
    void RegisterStatusNotifierItem(const QString &service, const QDBusMessage &message) {
        // Qt passes its bus name or an object path; the item lives at the sender either way.
        const QString item = service.startsWith(QLatin1Char('/')) ? message.service() + service : service;
        // Items are only appended: a second registration adds a second entry.
        items_ << item;
        say(QStringLiteral("item ") + item);
    }
    void RegisterStatusNotifierHost(const QString &) {}

signals:
    void StatusNotifierItemRegistered(const QString &service);
    void StatusNotifierItemUnregistered(const QString &service);
    void StatusNotifierHostRegistered();

private:
    QStringList items_;
};

class Portal : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.OpenURI")

public:
    explicit Portal(QObject *parent) : QDBusAbstractAdaptor(parent) {}

public slots:
    // Prints the link and returns a fixed request path for every call.
    QDBusObjectPath OpenURI(const QString &, const QString &uri, const QVariantMap &) {
        say(QStringLiteral("open ") + uri);
        return QDBusObjectPath(QStringLiteral("/org/freedesktop/portal/desktop/request/1"));
    }
};

} // namespace

// Registers each adaptor's object before claiming its well-known name, then prints "ready" only
// after every requested service succeeded.
int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "fake_desktop: no session bus\n");
        return 1;
    }
    // The root objects live on main's stack for the whole event loop. Each adaptor is a child of
    // its root and is deleted with it.
    QObject notificationsRoot;
    new Notifications(&notificationsRoot);
    bool ok = bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notificationsRoot) &&
              bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    QObject watcherRoot;
    // With --no-tray the watcher name is never owned, so clients find no tray host on this bus.
    if (!app.arguments().contains(QStringLiteral("--no-tray"))) {
        new Watcher(&watcherRoot);
        ok = ok && bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcherRoot) &&
             bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    }
    QObject portalRoot;
    if (app.arguments().contains(QStringLiteral("--portal"))) {
        new Portal(&portalRoot);
        ok = ok && bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portalRoot) &&
             bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    // Any failed registration, for example a name already owned on the bus, ends the process with
    // the bus's error before "ready" is printed.
    if (!ok) {
        std::fprintf(stderr, "fake_desktop: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    say(QStringLiteral("ready"));
    return app.exec();
}

#include "fake_desktop.moc"
