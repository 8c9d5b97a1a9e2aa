#include "auth/token_store.h"

#include "log/redaction.h"

#include <cmath>

namespace velto {
namespace {

const QString kTokensKey = QStringLiteral("velto_tokens");

QString requiredText(const Json &json, const char *key) {
    auto it = json.find(key);
    if (it == json.end() || !it->is_string()) {
        throw FormatError(Failure(FailureCode::TokensFieldNotText, {{QStringLiteral("key"), QString::fromUtf8(key)}}));
    }
    return QString::fromStdString(it->get_ref<const std::string &>());
}

// Tokens may reach a log line by paths nobody foresaw (a failed request, an answer quoted in an
// error): known tokens are hidden everywhere.
void hideFromLogs(const AuthTokens &tokens) {
    hideInLogs(tokens.accessToken);
    hideInLogs(tokens.refreshToken);
}

} // namespace

Json AuthTokens::toJson() const {
    return Json{{"access_token", accessToken.toStdString()},
                {"refresh_token", refreshToken.toStdString()},
                {"expires_in", expiresIn}};
}

AuthTokens AuthTokens::fromJson(const Json &json) {
    if (!json.is_object()) throw FormatError(Failure(FailureCode::TokensNotObject));
    auto lifetime = json.find("expires_in");
    if (lifetime == json.end() || !lifetime->is_number()) {
        throw FormatError(Failure(FailureCode::TokensExpiryNotNumber));
    }
    double seconds = lifetime->get<double>();
    // Integers come through exactly; a fraction is truncated. A value out of range is a
    // damaged entry, not a lifetime.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 9.2e18) {
        throw FormatError(Failure(FailureCode::TokensExpiryOutOfRange));
    }
    return AuthTokens{requiredText(json, "access_token"), requiredText(json, "refresh_token"),
                      lifetime->is_number_integer() ? lifetime->get<std::int64_t>()
                                                    : static_cast<std::int64_t>(seconds)};
}

SecureTokenStore::SecureTokenStore(SecureStorage &storage) : storage_(storage) {}

Task<std::optional<AuthTokens>> SecureTokenStore::read() {
    std::optional<QString> stored = co_await storage_.read(kTokensKey);
    if (!stored) co_return std::nullopt;
    AuthTokens tokens = AuthTokens::fromJson(parseJson(stored->toStdString()));
    hideFromLogs(tokens);
    co_return tokens;
}

Task<> SecureTokenStore::write(AuthTokens tokens) {
    hideFromLogs(tokens);
    co_await storage_.write(kTokensKey, QString::fromStdString(tokens.toJson().dump()));
}

Task<> SecureTokenStore::clear() { co_await storage_.remove(kTokensKey); }

} // namespace velto
