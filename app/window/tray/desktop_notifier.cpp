#include "tray/desktop_notifier.h"

#include "log/log.h"
#include "tray/system_tray.h"

#ifndef _WIN32
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QVariantMap>
#endif

namespace velto {

void DesktopNotifier::notify(const QString &title, const QString &body) {
#ifdef _WIN32
    if (QSystemTrayIcon *icon = tray_.icon()) icon->showMessage(title, body, icon->icon());
#else
    Q_UNUSED(tray_);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qCInfo(lcUi, "no session bus: notification not shown");
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // App name, replaced id, icon, summary, body, actions, hints, time-out (the server's own).
    // The body is read as markup, and it holds the service's words (a location's name).
    call << QStringLiteral("Velto VPN") << 0u << QString() << title << body.toHtmlEscaped() << QStringList()
         << QVariantMap() << qint32(-1);
    // Not waited for: a missing notification service must not hold the app.
    bus.asyncCall(call);
#endif
}

} // namespace velto
