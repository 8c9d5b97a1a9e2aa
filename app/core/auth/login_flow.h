#pragma once

#include "api/account_client.h"
#include "async/clock.h"
#include "async/task.h"
#include "auth/token_store.h"

#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>

namespace velto {

// Sign-in through the service's Telegram bot: the user confirms in Telegram while the app
// polls the service until the tokens arrive or the link expires.
class TelegramLogin {
public:
    // Opens the link; whether that worked does not matter, the user may open it by hand.
    using Launch = std::function<bool(const QUrl &)>;
    static constexpr std::chrono::milliseconds kPollInterval{2000};

    TelegramLogin(AccountClient &api, QString linkHost, Launch launch,
                  std::chrono::milliseconds pollInterval = kPollInterval, Clock &clock = Clock::steady());

    // The confirmed sign-in's tokens, already stored. An expired link fails with status 410.
    // Cannot be cancelled: it runs until confirmed, failed or expired.
    Task<AuthTokens> run();

private:
    AccountClient &api_;
    QString linkHost_;
    Launch launch_;
    std::chrono::milliseconds pollInterval_;
    Clock &clock_;
};

} // namespace velto
