/*
 * Puts one Qt message handler in front of whatever handler was installed before, so each message
 * reaches that handler only after redactSecrets. The handler is counted: hideSecretsInEveryMessage
 * takes a count it never gives back, and each HiddenFromLog takes one for its lifetime while its
 * secrets are registered. The first holder installs the handler and the last one to leave restores
 * the earlier handler.
 */
#include "log/log.h"

#include "log/redaction.h"

Q_LOGGING_CATEGORY(lcApi, "velto.api")
Q_LOGGING_CATEGORY(lcVpn, "velto.vpn")
Q_LOGGING_CATEGORY(lcHelper, "velto.helper")
Q_LOGGING_CATEGORY(lcState, "velto.state")
Q_LOGGING_CATEGORY(lcStorage, "velto.storage")
Q_LOGGING_CATEGORY(lcTasks, "velto.tasks")
Q_LOGGING_CATEGORY(lcUi, "velto.ui")

#include <mutex>

namespace velto {
namespace {

std::mutex handlerLock;
int alive = 0;
QtMessageHandler passOn = nullptr;

void hideSecrets(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    QtMessageHandler next;
    {
        const std::lock_guard<std::mutex> lock(handlerLock);
        // The next handler is copied under the lock and then called outside it, so a slow handler
        // never blocks others.
        next = passOn;
    }
    if (next) next(type, context, redactSecrets(message));
}

void holdHandler() {
    const std::lock_guard<std::mutex> lock(handlerLock);
    if (alive++ == 0) passOn = qInstallMessageHandler(hideSecrets);
}

} // namespace

void hideSecretsInEveryMessage() { holdHandler(); }

HiddenFromLog::HiddenFromLog(QStringList secrets) {
    secrets.removeAll(QString());
    secrets_ = std::move(secrets);
    for (const QString &secret : std::as_const(secrets_)) hideInLogs(secret);
    holdHandler();
}

HiddenFromLog::~HiddenFromLog() {
    for (const QString &secret : std::as_const(secrets_)) unhideInLogs(secret);
    const std::lock_guard<std::mutex> lock(handlerLock);
    // The secrets are unregistered first; the earlier handler comes back only when no holder is
    // left.
    if (--alive == 0) qInstallMessageHandler(passOn);
}

} // namespace velto
