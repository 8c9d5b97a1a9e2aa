/*
 * Implements the account service calls over HttpClient: each operation builds a path and an
 * optional JSON body, goes through json or list, and reads the answer into a record. Below them,
 * send tries the base URLs in turn from the last one that answered, and authorized attaches the
 * stored access token and, after a 401, renews it through renewAfter and refresh before repeating
 * the call once. Concurrent renewals share one RefreshFlight kept in refreshing_, and session_ is
 * compared before and after waits so tokens from an earlier sign-in are not stored.
 */
#include "api/cabinet_api.h"

#include "api/api_exception.h"
#include "api/json_fields.h"

#include <QUrl>

#include <chrono>
#include <exception>

namespace velto {

using fields::textForm;

namespace {

using namespace std::chrono_literals;

// Both limits are set on every attempt, so they apply per base URL rather than per call; no open
// limit is set, and the head limit, running from the start, also bounds connecting.
constexpr std::chrono::milliseconds kHeadLimit = 10s;
// The body of an answer has no limit of its own in the protocol; this one only stops a
// server that trickles bytes for ever from holding a call open.
constexpr std::chrono::milliseconds kTotalLimit = 120s;

// The error body's "detail" object, or absent; an unreadable body has none.
std::optional<Json> errorBody(const HttpResponse &answer) {
    // Returns the whole parsed body when it is a JSON object; a body parseJson rejects, or any
    // other JSON value, gives nothing, so an HTML error page adds no failure of its own.
    try {
        Json body = parseJson(std::string_view(answer.body.constData(), std::size_t(answer.body.size())));
        if (body.is_object()) return body;
    } catch (const FormatError &) {}
    return std::nullopt;
}

// Any 2xx, so 204 passes here, while list accepts only 200.
bool successful(int status) { return status >= 200 && status <= 299; }

// Nothing was sent: the connection was never made. After a reset, a time-out or a lost network
// the request may have reached the service.
bool unsent(const NetworkError &failure) {
    using Kind = NetworkError::Kind;
    // Only these kinds let a non-repeatable request go on to the next base URL.
    return failure.kind == Kind::Refused || failure.kind == Kind::HostNotFound || failure.kind == Kind::Tls;
}

} // namespace

CabinetApi::CabinetApi(SecureTokenStore &store, const Settings &settings)
    : http_(settings.caFile), bases_(settings.apiBases), store_(store) {}

Task<bool> CabinetApi::hasStoredSignIn() { co_return (co_await store_.read()).has_value(); }

Task<HttpResponse> CabinetApi::send(QByteArray method, QString path, std::optional<QString> bearer,
                                    std::optional<Json> body, bool repeatable) {
    // Example: with three bases and baseIndex_ 1, attempts go to bases 1, 2 and 0; the first that
    // answers, with any status, becomes the starting base of the next call.
    const std::size_t n = std::size_t(bases_.size());
    if (n == 0) throw ApiException(0, Failure(FailureCode::ServiceNoAddress));
    // The last reason: ours (a time-out) or Qt's words.
    std::optional<Failure> lastFailure;
    QString lastWords;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t a = (baseIndex_ + i) % n;
        HttpRequest request;
        request.method = method;
        request.url = QUrl(bases_[qsizetype(a)] + path);
        // The charset is named only when a body is sent.
        const QByteArray contentType = body ? "application/json; charset=utf-8" : "application/json";
        request.headers = {{"Accept", "application/json"}, {"Content-Type", contentType}};
        if (bearer) request.headers.append(qMakePair(QByteArray("Authorization"), "Bearer " + bearer->toUtf8()));
        if (body) request.body = QByteArray::fromStdString(body->dump());
        request.headLimit = kHeadLimit;
        request.totalLimit = kTotalLimit;
        try {
            HttpResponse answer = co_await http_.send(std::move(request));
            baseIndex_ = a;
            co_return answer;
        } catch (const NetworkError &failure) {
            // A NetworkError that is not connectionLevel propagates unchanged and no further base
            // is tried.
            if (!failure.connectionLevel()) throw;
            lastFailure = failure.failure;
            lastWords = failure.message;
            // A non-repeatable request stops at the first failure that may have reached the
            // service, so that failure is the reason reported.
            if (!repeatable && !unsent(failure)) break;
        }
    }
    // A recorded Failure is nested as the reason; without one, Qt's words are.
    throw ApiException(0, lastFailure
                              ? Failure(FailureCode::ServiceUnreachable, *lastFailure)
                              : Failure(FailureCode::ServiceUnreachable, {{QStringLiteral("reason"), lastWords}}));
}

// Absent when no tokens are stored, and send then adds no Authorization header.
Task<std::optional<QString>> CabinetApi::accessToken() {
    const std::optional<AuthTokens> tokens = co_await store_.read();
    std::optional<QString> access;
    if (tokens) access = tokens->accessToken;
    co_return access;
}

// One send with no 401 handling; auth only decides whether the stored token is attached.
Task<HttpResponse> CabinetApi::direct(QByteArray method, QString path, bool auth, std::optional<Json> body) {
    std::optional<QString> bearer;
    if (auth) bearer = co_await accessToken();
    HttpResponse answer = co_await send(method, path, bearer, body);
    co_return answer;
}

Task<HttpResponse> CabinetApi::authorized(QByteArray method, QString path, std::optional<Json> body) {
    // Taken before the first wait, so a sign-out or sign-in during the call can be noticed after
    // the 401.
    const std::uint64_t session = session_;
    const std::optional<QString> bearer = co_await accessToken();
    HttpResponse answer = co_await send(method, path, bearer, body);
    if (answer.status != 401) co_return answer;
    // The rejected token goes along so renewAfter can tell whether another call has renewed it
    // already.
    const bool refreshed = co_await renewAfter(bearer);
    // After a sign-out or a sign-in the stored tokens are not this call's to use.
    if (!refreshed || session_ != session) co_return answer;
    // The call is repeated at most once; a second 401 goes back to the caller as it is.
    const std::optional<QString> renewed = co_await accessToken();
    HttpResponse repeated = co_await send(method, path, renewed, body);
    co_return repeated;
}

Task<bool> CabinetApi::renewAfter(std::optional<QString> rejected) {
    // A renewal already in flight is joined: this call sends nothing, waits for it, and takes its
    // result or rethrows its exception.
    if (std::shared_ptr<RefreshFlight> flight = refreshing_) {
        co_await flight->settled.wait();
        if (flight->failure) std::rethrow_exception(flight->failure);
        co_return flight->renewed;
    }
    // Taken before the first wait, so every call that meets 401 from here on joins this one.
    auto flight = std::make_shared<RefreshFlight>();
    refreshing_ = flight;
    try {
        // A refresh that ended after this call's token was sent has renewed it already.
        const std::optional<QString> current = co_await accessToken();
        // Example: this call sent token A and another call stored B meanwhile; current is B, so
        // renewal is reported without contacting the service.
        if (current && current != rejected) {
            flight->renewed = true;
        } else {
            co_await refresh(*flight);
        }
    } catch (...) {
        flight->failure = std::current_exception();
    }
    // Cleared before waiters are released, so a 401 arriving afterwards starts a new renewal
    // instead of joining one that has finished.
    refreshing_.reset();
    flight->settled.fire();
    if (flight->failure) std::rethrow_exception(flight->failure);
    co_return flight->renewed;
}

// Authenticated calls may be repeated once after a renewal, others are sent once; any non-2xx
// status becomes an ApiException carrying the service's detail text, code and detail object.
Task<Json> CabinetApi::json(QByteArray method, QString path, bool auth, std::optional<Json> body) {
    HttpResponse answer;
    if (auth)
        answer = co_await authorized(method, path, body);
    else
        answer = co_await direct(method, path, false, body);
    if (successful(answer.status)) co_return decode(answer);
    throw ApiException(answer.status, detail(answer), code(answer), detailMap(answer));
}

Task<Json> CabinetApi::list(QString path) {
    const HttpResponse answer = co_await authorized("GET", path, std::nullopt);
    // Unlike json, the exception here carries no detail object.
    if (answer.status != 200) throw ApiException(answer.status, detail(answer), code(answer));
    Json body = parseJson(std::string_view(answer.body.constData(), std::size_t(answer.body.size())));
    if (!body.is_array()) body = Json::array();
    co_return body;
}

// Outcomes: 200 stores the new tokens and sets renewed when the session is unchanged; 400 or 401
// sets ended; any other status throws and leaves the stored tokens alone.
Task<> CabinetApi::refresh(RefreshFlight &flight) {
    const std::uint64_t session = session_;
    const std::optional<AuthTokens> stored = co_await store_.read();
    // Nothing stored, or a session change while reading, returns without touching the flight or
    // the network.
    if (!stored || session_ != session) co_return;
    Json body = Json::object();
    body["refresh_token"] = stored->refreshToken.toStdString();
    // The service rotates the refresh token on its first use: a second try elsewhere after a
    // lost answer would be refused and sign the user out.
    const HttpResponse answer =
        co_await send("POST", QStringLiteral("/auth/refresh"), std::nullopt, body, /*repeatable=*/false);
    if (answer.status == 200) {
        const AuthTokens fresh = AuthTokens::fromJson(decode(answer));
        if (session_ == session) {
            co_await store_.write(fresh);
            flight.renewed = true;
        } else {
            // Signed out or in as someone else meanwhile: nobody will use this session.
            co_await endSession(fresh.accessToken);
            flight.ended = true;
        }
        co_return;
    }
    if (answer.status == 400 || answer.status == 401) {
        // Tokens are cleared only while they still belong to the session that sent the refresh, so
        // a newer sign-in keeps its own.
        if (session_ == session) co_await store_.clear();
        flight.ended = true;
        co_return;
    }
    // A rate limit or a server fault says nothing about the sign-in: the tokens stay.
    throw ApiException(answer.status, detail(answer), code(answer));
}

// Any non-2xx answer throws ApiException; the token store is not touched here.
Task<> CabinetApi::endSession(std::optional<QString> bearer) {
    const HttpResponse answer = co_await send("POST", QStringLiteral("/auth/logout"), bearer, std::nullopt);
    if (!successful(answer.status)) throw ApiException(answer.status, detail(answer), code(answer));
}

// A body parseJson rejects fails there; a parsed value that is not an object throws FormatError
// with AnswerNotObject.
Json CabinetApi::decode(const HttpResponse &answer) {
    Json body = parseJson(std::string_view(answer.body.constData(), std::size_t(answer.body.size())));
    if (!body.is_object()) throw FormatError(Failure(FailureCode::AnswerNotObject));
    return body;
}

// Examples: {"detail":{"message":"x"}} gives x, {"detail":"bad"} gives bad, a detail object
// without message gives the object's text form, and no detail with status 502 gives HTTP 502.
QString CabinetApi::detail(const HttpResponse &answer) {
    const std::optional<Json> body = errorBody(answer);
    auto it = body ? body->find("detail") : Json::const_iterator();
    if (body && it != body->end() && !it->is_null()) {
        if (it->is_object()) {
            auto message = it->find("message");
            return message != it->end() && !message->is_null() ? textForm(*message) : textForm(*it);
        }
        return textForm(*it);
    }
    return QStringLiteral("HTTP ") + QString::number(answer.status);
}

// Read only from an object-valued detail, so a plain string detail yields no code.
std::optional<QString> CabinetApi::code(const HttpResponse &answer) {
    const std::optional<Json> detail = detailMap(answer);
    if (!detail) return std::nullopt;
    auto it = detail->find("code");
    if (it == detail->end() || it->is_null()) return std::nullopt;
    return textForm(*it);
}

// Absent unless the body is an object whose detail member is itself an object.
std::optional<Json> CabinetApi::detailMap(const HttpResponse &answer) {
    const std::optional<Json> body = errorBody(answer);
    if (!body) return std::nullopt;
    auto it = body->find("detail");
    if (it == body->end() || !it->is_object()) return std::nullopt;
    return *it;
}

// --- profile and subscription -----------------------------------------------------------

Task<Me> CabinetApi::me() {
    const Json answer = co_await json("GET", QStringLiteral("/auth/me"));
    co_return Me::fromJson(answer);
}

Task<Subscription> CabinetApi::subscription() {
    const Json answer = co_await json("GET", QStringLiteral("/subscription"));
    co_return Subscription::fromJson(answer);
}

Task<TrialInfo> CabinetApi::trialInfo() {
    const Json answer = co_await json("GET", QStringLiteral("/subscription/trial"));
    co_return TrialInfo::fromJson(answer);
}

// The answer must still be a JSON object, because json decodes it even though nothing reads it.
Task<> CabinetApi::activateTrial() { co_await json("POST", QStringLiteral("/subscription/trial")); }

Task<TrafficUsage> CabinetApi::refreshTraffic() {
    const Json answer = co_await json("POST", QStringLiteral("/subscription/refresh-traffic"));
    co_return TrafficUsage::fromJson(answer);
}

Task<> CabinetApi::freezeSubscription() { co_await json("POST", QStringLiteral("/subscription/freeze")); }

Task<> CabinetApi::unfreezeSubscription() { co_await json("POST", QStringLiteral("/subscription/unfreeze")); }

Task<DevicesInfo> CabinetApi::devices() {
    const Json answer = co_await json("GET", QStringLiteral("/subscription/devices"));
    co_return DevicesInfo::fromJson(answer);
}

Task<> CabinetApi::deleteDevice(QString hwid) {
    // The hwid is percent-encoded so it stays one path segment; example: a/b becomes a%2Fb.
    const QString path = QStringLiteral("/subscription/devices/") + QString::fromLatin1(QUrl::toPercentEncoding(hwid));
    co_await json("DELETE", path);
}

Task<ConnectionLink> CabinetApi::connectionLink() {
    const Json answer = co_await json("GET", QStringLiteral("/subscription/connection-link"));
    co_return ConnectionLink::fromJson(answer);
}

Task<ReferralInfo> CabinetApi::referral() {
    const Json answer = co_await json("GET", QStringLiteral("/referral"));
    co_return ReferralInfo::fromJson(answer);
}

Task<bool> CabinetApi::linkEmail(QString email, QString password) {
    Json body = Json::object();
    // Only the address is trimmed; the password is sent exactly as typed.
    body["email"] = email.trimmed().toStdString();
    body["password"] = password.toStdString();
    const Json answer = co_await json("POST", QStringLiteral("/auth/email/register"), true, body);
    // The result comes from merge_required in the success answer, read with fields::flag.
    co_return fields::flag(answer, "merge_required");
}

Task<> CabinetApi::resendVerification() { co_await json("POST", QStringLiteral("/auth/email/resend")); }

} // namespace velto
