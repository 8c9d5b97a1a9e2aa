// Sign-in, registration, password reset and sign-out. None of these but sign-out carries
// the access token, so none of them can start a token refresh.
#include "api/api_exception.h"
#include "api/cabinet_api.h"
#include "api/json_fields.h"

#include <exception>

namespace velto {

Task<AuthTokens> CabinetApi::emailLogin(QString email, QString password) {
    Json body = Json::object();
    body["email"] = email.trimmed().toStdString();
    body["password"] = password.toStdString(); // as typed: spaces are part of a password
    std::optional<Json> request = std::move(body);
    const HttpResponse answer = co_await direct("POST", QStringLiteral("/auth/email/login"), false, std::move(request));
    if (answer.status != 200) throw ApiException(answer.status, detail(answer), code(answer));
    const AuthTokens tokens = AuthTokens::fromJson(decode(answer));
    ++session_; // a refresh still out belongs to the sign-in before
    co_await store_.write(tokens);
    co_return tokens;
}

Task<bool> CabinetApi::registerEmail(QStringList acceptedDocuments, QString email, QString password,
                                     std::optional<QString> inviteCode) {
    Json body = Json::object();
    body["email"] = email.trimmed().toStdString();
    body["password"] = password.toStdString();
    body["language"] = "ru"; // the service's mails are Russian whatever the app shows
    if (inviteCode) body["referral_code"] = inviteCode->toStdString();
    if (!acceptedDocuments.isEmpty()) {
        Json documents = Json::array();
        for (const QString &document : acceptedDocuments) documents.push_back(document.toStdString());
        body["accepted_legal_documents"] = std::move(documents);
    }
    const Json answer = co_await json("POST", QStringLiteral("/auth/email/register/standalone"), false, body);
    co_return fields::flag(answer, "requires_verification");
}

Task<QStringList> CabinetApi::legalConsentDocuments() {
    const Json answer = co_await json("GET", QStringLiteral("/info/legal-consent"), false);
    QStringList documents;
    if (!fields::flag(answer, "required")) co_return documents;
    for (const Json &document : fields::arrayOrEmpty(answer, "documents")) documents.append(fields::textForm(document));
    co_return documents;
}

Task<> CabinetApi::forgotPassword(QString email) {
    Json body = Json::object();
    body["email"] = email.trimmed().toStdString();
    const HttpResponse answer = co_await direct("POST", QStringLiteral("/auth/password/forgot"), false, body);
    if (answer.status != 200) throw ApiException(answer.status, detail(answer), code(answer));
}

Task<DeepLinkToken> CabinetApi::requestDeepLink() {
    const Json answer = co_await json("POST", QStringLiteral("/auth/deeplink/request"), false);
    co_return DeepLinkToken::fromJson(answer);
}

Task<std::optional<AuthTokens>> CabinetApi::pollDeepLink(QString token) {
    Json body = Json::object();
    body["token"] = token.toStdString();
    const HttpResponse answer = co_await direct("POST", QStringLiteral("/auth/deeplink/poll"), false, body);
    if (answer.status == 202) co_return std::nullopt;
    if (answer.status != 200) throw ApiException(answer.status, detail(answer));
    const AuthTokens tokens = AuthTokens::fromJson(decode(answer));
    ++session_; // a refresh still out belongs to the sign-in before
    co_await store_.write(tokens);
    std::optional<AuthTokens> confirmed = tokens;
    co_return confirmed;
}

Task<> CabinetApi::logout() {
    ++session_; // the refresh in flight must not sign the user back in
    std::exception_ptr failure;
    try {
        // Its answer decides which session the service holds: it may have rotated the tokens.
        const std::shared_ptr<RefreshFlight> flight = refreshing_;
        if (flight) {
            co_await flight->settled.wait();
            if (flight->failure) std::rethrow_exception(flight->failure);
        }
        if (!flight || !flight->ended) {
            const std::optional<QString> bearer = co_await accessToken();
            co_await endSession(bearer);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    co_await store_.clear();
    if (failure) std::rethrow_exception(failure);
}

} // namespace velto
