#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace velto::testing {

// A loopback TCP port that was free a moment ago; anyone may take it before the test binds it.
quint16 freshPort();

// Starts a listener on a loopback port that the test must know. start gets "127.0.0.1:<port>" for a
// fresh port and returns its failure text, or nothing once it listens. Another program may take the
// port in between: only then does start run again, on another fresh port, a few times at most.
struct ListenAttempt {
    quint16 port = 0;
    QString address;
    std::optional<QString> failure;
};
ListenAttempt listenOnFreshPort(const std::function<std::optional<QString>(const QString &address)> &start);

} // namespace velto::testing
