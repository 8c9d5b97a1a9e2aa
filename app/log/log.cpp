/*
 * Declares one logging category per subsystem and, while any HiddenFromLog object lives, puts a
 * handler in front of the previous one that replaces each registered secret with "<hidden>". The
 * secrets, a count of live objects and the previous handler are shared under one mutex.
 */
#include "log/log.h"

Q_LOGGING_CATEGORY(lcApi, "velto.api")
Q_LOGGING_CATEGORY(lcVpn, "velto.vpn")
Q_LOGGING_CATEGORY(lcState, "velto.state")
Q_LOGGING_CATEGORY(lcStorage, "velto.storage")
Q_LOGGING_CATEGORY(lcTasks, "velto.tasks")
Q_LOGGING_CATEGORY(lcUi, "velto.ui")

#include <mutex>

namespace velto {
namespace {

std::mutex hiddenLock;
QStringList hidden;
int alive = 0;
QtMessageHandler passOn = nullptr;

void hideSecrets(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    QString shown = message;
    QtMessageHandler next;
    {
        const std::lock_guard<std::mutex> lock(hiddenLock);
        for (const QString &secret : std::as_const(hidden)) shown.replace(secret, QStringLiteral("<hidden>"));
        next = passOn;
    }
    // The next handler is copied under the lock and called after it is released.
    if (next) next(type, context, shown);
}

} // namespace

HiddenFromLog::HiddenFromLog(QStringList secrets) {
    secrets.removeAll(QString());
    secrets_ = std::move(secrets);
    const std::lock_guard<std::mutex> lock(hiddenLock);
    // Only the first live object installs the filter; the last one's destructor restores the saved
    // handler.
    if (alive++ == 0) passOn = qInstallMessageHandler(hideSecrets);
    hidden += secrets_;
}

HiddenFromLog::~HiddenFromLog() {
    const std::lock_guard<std::mutex> lock(hiddenLock);
    // Removing one copy per secret keeps a value hidden until every object that registered it has
    // ended.
    for (const QString &secret : std::as_const(secrets_)) hidden.removeOne(secret);
    if (--alive == 0) qInstallMessageHandler(passOn);
}

} // namespace velto
