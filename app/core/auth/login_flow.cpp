/*
 * Runs the Telegram sign-in. It gets a deep link from the service, hands its URI to the opener
 * (whose result is ignored), then polls at a fixed interval until tokens come back or the link's
 * lifetime runs out.
 */
#include "auth/login_flow.h"

#include "api/api_exception.h"

namespace velto {

TelegramLogin::TelegramLogin(AccountClient &api, QString linkHost, Launch launch,
                             std::chrono::milliseconds pollInterval, Clock &clock)
    : api_(api), linkHost_(std::move(linkHost)), launch_(std::move(launch)), pollInterval_(pollInterval),
      clock_(clock) {}

Task<AuthTokens> TelegramLogin::run() {
    const DeepLinkToken link = co_await api_.requestDeepLink();
    launch_(link.telegramUri(linkHost_));
    // Counted from after the opener returned: a slow browser start does not eat the user's time.
    const auto deadline = clock_.now() + std::chrono::seconds(link.expiresIn);
    while (clock_.now() < deadline) {
        // The sleep comes before each poll, so the first poll is one interval after launch.
        co_await clock_.sleepFor(pollInterval_);
        const std::optional<AuthTokens> tokens = co_await api_.pollDeepLink(link.token);
        if (tokens) {
            // A named copy is returned because co_return moves from an lvalue.
            AuthTokens confirmed = *tokens;
            co_return confirmed;
        }
    }
    // The deadline passed with no tokens.
    throw ApiException(410, Failure(FailureCode::SignInExpired));
}

} // namespace velto
