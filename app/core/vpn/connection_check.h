#pragma once

#include "vpn/connection_checker.h"

#include <QString>
#include <QUrl>

#include <chrono>

namespace velto {

// Whether the internet answers through the tunnel: three HTTPS requests to a connectivity
// check endpoint that answers 204, one after another, each on a fresh client.
class ConnectionCheck final : public ConnectionChecker {
public:
    static constexpr int kAttempts = 3;
    static constexpr qint64 kBodyBytes = 64 * 1024;

    // How long one attempt may take to connect, to get the answer's head, and to read a body.
    struct Limits {
        std::chrono::milliseconds open{6000};
        std::chrono::milliseconds head{6000};
        // The body of a 204 is empty; anything else is read for at most this long and kBodyBytes,
        // so a stalled body cannot keep the check running.
        std::chrono::milliseconds body{6000};
    };

    explicit ConnectionCheck(QUrl target, QString caFile = {});
    ConnectionCheck(QUrl target, QString caFile, Limits limits);

    Task<CheckResult> checkThroughVpn() override;
    // The status of one attempt; throws on network failures and time-outs.
    Task<int> direct();

private:
    QUrl target_;
    QString caFile_;
    Limits limits_;
};

} // namespace velto
