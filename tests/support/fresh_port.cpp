/*
 * Gets a loopback port by letting the OS pick one and releasing it, and retries a listener start
 * up to five times while its failure text reports the address in use.
 */
#include "fresh_port.h"

#include <QTcpServer>

namespace velto::testing {

quint16 freshPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

ListenAttempt listenOnFreshPort(const std::function<std::optional<QString>(const QString &address)> &start) {
    ListenAttempt attempt;
    for (int tries = 0; tries < 5; ++tries) {
        attempt.port = freshPort();
        attempt.address = QStringLiteral("127.0.0.1:%1").arg(attempt.port);
        attempt.failure = start(attempt.address);
        // Any other failure, or success, ends the tries; the last attempt is returned either way.
        if (!attempt.failure || !attempt.failure->contains(QStringLiteral("Address already in use"))) break;
    }
    return attempt;
}

} // namespace velto::testing
