#include "platform/url_opener.h"

#include <QDesktopServices>

#if !defined(Q_OS_WIN)
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QTemporaryFile>
#include <QVariantMap>
#endif

namespace velto {

#if defined(Q_OS_WIN)

// Only the user's own processes read a command line of the user's session.
bool openInBrowser(const QUrl &url) { return QDesktopServices::openUrl(url); }

#else

namespace {

// The browser gets a file's path; the file, made for the user alone, forwards to the link. It
// stays until the app ends, since the browser may read it long after it started.
bool openThroughPage(const QUrl &url) {
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty()) folder = QDir::tempPath();
    auto *page = new QTemporaryFile(folder + QStringLiteral("/velto-open-XXXXXX.html"), QCoreApplication::instance());
    const QString link = url.toString(QUrl::FullyEncoded).toHtmlEscaped();
    const QByteArray html = QStringLiteral("<!DOCTYPE html><meta charset=\"utf-8\"><meta http-equiv=\"refresh\" "
                                           "content=\"0;url=%1\"><title>Velto VPN</title><a href=\"%1\">%1</a>\n")
                                .arg(link)
                                .toUtf8();
    if (!page->open() || page->write(html) != html.size() || !page->flush()) {
        delete page;
        return false;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(page->fileName()));
}

} // namespace

bool openInBrowser(const QUrl &url) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return openThroughPage(url);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.OpenURI"), QStringLiteral("OpenURI"));
    call << QString() << url.toString(QUrl::FullyEncoded) << QVariantMap();
    // The portal asks the user or the desktop which app opens it; only a missing portal is ours
    // to handle.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, url] {
        if (watcher->isError()) openThroughPage(url);
        watcher->deleteLater();
    });
    return true;
}

#endif

} // namespace velto
