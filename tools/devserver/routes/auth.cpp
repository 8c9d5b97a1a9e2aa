// Sign-in, registration, password reset, Telegram deep links, token refresh, the profile and
// linking an e-mail address.

#include "http.h"
#include "routes.h"
#include "views.h"

#include <array>

#include <optional>

namespace devserver::routes {
namespace {

using state::User;
using state::World;

// Every auth route is registered under the account API prefix.
const std::string kPath = kCabinet;

bool disposable(const std::string &email) {
    static const std::array<std::string, 4> domains{"mailinator.com", "tempmail.com", "10minutemail.com",
                                                    "guerrillamail.com"};
    const std::string lower = state::lowerCase(email);
    for (const auto &d : domains)
        if (lower.size() > d.size() && lower.ends_with("@" + d)) return true;
    return false;
}

bool plausibleEmail(const std::string &email) {
    const auto at = email.find('@');
    return at != std::string::npos && at > 0 && email.find('.', at) != std::string::npos &&
           email.find(' ') == std::string::npos;
}

// The e-mail and password a form sends, with the address checks both forms share; on a
// refusal the answer is already written.
struct Credentials {
    // The whole parsed object is kept so callers can read more fields, such as
    // accepted_legal_documents and language.
    Json body;
    // Already trimmed and checked for format and disposable domains.
    std::string address;
    // Taken as sent, without trimming; callers apply their own length rule.
    std::string password;
};

// The checks run in a fixed order: object body, email string, password string, format, disposable
// domain. The first failure writes its answer and returns nullopt, so a caller only needs to
// return.
std::optional<Credentials> credentials(const Request &req, Response &res) {
    auto body = objectBody(req, res);
    if (!body) return std::nullopt;
    auto email = requireString(*body, "email", res);
    if (!email) return std::nullopt;
    auto password = requireString(*body, "password", res);
    if (!password) return std::nullopt;
    std::string address = state::trim(*email);
    if (!plausibleEmail(address)) {
        sendDetail(res, 400, "Invalid email address");
        return std::nullopt;
    }
    if (disposable(address)) {
        sendDetail(res, 400, "Disposable email addresses are not allowed");
        return std::nullopt;
    }
    return Credentials{*body, std::move(address), *password};
}

// This route does not use credentials, so the address is neither trimmed nor format-checked before
// lookup. An unknown address and a wrong password get the same 401. The 403 for unverified
// accounts comes only after a correct password.
void emailLogin(const Request &req, Response &res, World &w) {
    auto body = objectBody(req, res);
    if (!body) return;
    auto email = requireString(*body, "email", res);
    if (!email) return;
    auto password = requireString(*body, "password", res);
    if (!password) return;
    User *u = w.userByEmail(*email);
    if (!u || u->password != *password) return sendDetail(res, 401, "Invalid email or password");
    if (u->loginNeedsVerification)
        return sendCoded(res, 403, "Email is not verified. Check your inbox.", "email_not_verified");
    sendJson(res, 200, w.issueTokens(u->id));
}

void registerStandalone(const Request &req, Response &res, World &w) {
    auto form = credentials(req, res);
    if (!form) return;
    const std::string &address = form->address;
    const std::string &password = form->password;
    // Checked in this order: duplicate address, password length, legal consent. No account is
    // created until all three pass. The length counts bytes, so an 8-byte password passes even if
    // it has fewer letters.
    if (w.userByEmail(address)) return sendDetail(res, 400, "Email already registered");
    if (password.size() < 8) return sendDetail(res, 400, "Password must be at least 8 characters");

    // Each required document must appear in accepted_legal_documents as an equal JSON value. If
    // the field is not an array, every document counts as missing, and the missing ones are
    // returned with the error.
    const Json &required = w.legalDocuments()["documents"];
    Json accepted = form->body.value("accepted_legal_documents", Json::array());
    Json missing = Json::array();
    for (const auto &doc : required)
        if (!accepted.is_array() || std::find(accepted.begin(), accepted.end(), doc) == accepted.end())
            missing.push_back(doc);
    if (!missing.empty())
        return sendCoded(res, 400, "Legal documents must be accepted", "legal_consent_required",
                         Json{{"documents", missing}});

    // Addresses with "+verify" stand for accounts that must confirm the address first.
    const bool verify = address.find("+verify") != std::string::npos;
    User &u = w.addUser(address, password);
    // The language is taken only when it is a string; otherwise the account keeps its default.
    if (auto lang = form->body.find("language"); lang != form->body.end() && lang->is_string()) u.language = *lang;
    u.loginNeedsVerification = verify;
    sendJson(res, 200,
             Json{{"success", true},
                  {"requires_verification", verify},
                  {"message", verify ? "Check your inbox to confirm the address" : "Registered"}});
}

void forgotPassword(const Request &req, Response &res, World &w) {
    auto body = objectBody(req, res);
    if (!body) return;
    auto email = requireString(*body, "email", res);
    if (!email) return;
    const std::string key = state::lowerCase(state::trim(*email));
    const auto now = state::Clock::now();
    auto it = w.lastPasswordReset.find(key);
    // Allows one reset per address per minute. If the last reset was 45 s ago, Retry-After is 60 −
    // 45 = 15. At 59.5 s the whole-second count truncates to 0, and max raises it to 1.
    if (it != w.lastPasswordReset.end() && now - it->second < std::chrono::minutes(1)) {
        const auto wait =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::minutes(1) - (now - it->second));
        res.set_header("Retry-After", std::to_string(std::max<long long>(wait.count(), 1)));
        return sendDetail(res, 429, "Too many requests. Try again in a minute.");
    }
    // The time is stored for unknown addresses too. A refused request returns before this line, so
    // it does not restart the minute.
    w.lastPasswordReset[key] = now;
    // Same answer whether or not the address is known: the service does not reveal accounts.
    sendJson(res, 200,
             Json{{"success", true}, {"message", "If the address is registered, a reset link is on its way"}});
}

void deepLinkRequest(const Request &, Response &res, World &w) {
    const std::string token = state::randomToken(16);
    // A new request starts with no polls, not consumed, and expires after the configured lifetime.
    w.deepLinks[token] =
        state::DeepLink{0, state::Clock::now() + std::chrono::seconds(w.settings().deepLinkTtlSeconds), false};
    sendJson(
        res, 200,
        Json{{"token", token}, {"bot_username", "velto_auth_bot"}, {"expires_in", w.settings().deepLinkTtlSeconds}});
}

// An unknown or already used token gets 404. Expiry is checked next and gives 410; an expired
// request does not count a poll.
void deepLinkPoll(const Request &req, Response &res, World &w) {
    auto body = objectBody(req, res);
    if (!body) return;
    auto token = requireString(*body, "token", res);
    if (!token) return;
    auto it = w.deepLinks.find(*token);
    if (it == w.deepLinks.end() || it->second.consumed) return sendDetail(res, 404, "Sign-in request not found");
    if (state::Clock::now() >= it->second.expires) return sendDetail(res, 410, "Sign-in request expired");
    // The user presses "confirm" in the bot by the time of the configured poll.
    if (++it->second.polls < w.settings().deepLinkPolls) return sendJson(res, 202, Json{{"status", "pending"}});
    // Marking the request consumed makes any later poll get 404. Whoever polls, the tokens are
    // always for the demo account.
    it->second.consumed = true;
    sendJson(res, 200, w.issueTokens(World::kDemoUserId));
}

void refresh(const Request &req, Response &res, World &w) {
    auto body = objectBody(req, res);
    if (!body) return;
    auto token = requireString(*body, "refresh_token", res);
    if (!token) return;
    auto tokens = w.refresh(*token);
    // Any refresh token that World::refresh rejects gets 401.
    if (!tokens) return sendDetail(res, 401, "Invalid or expired refresh token");
    sendJson(res, 200, *tokens);
}

void logout(const Request &req, Response &res, World &w) {
    // The 200 answer does not depend on whether the token named a live session.
    w.endSession(bearerToken(req));
    sendJson(res, 200, Json{{"success", true}});
}

void linkEmail(const Request &req, Response &res, World &w, User &u) {
    auto form = credentials(req, res);
    if (!form) return;
    const std::string &address = form->address;
    const std::string &password = form->password;
    // Only a verified address blocks relinking, so an unverified address can be replaced.
    if (u.email && u.emailVerified) return sendDetail(res, 400, "Email already linked to this account");
    // If the address belongs to another account, the answer is 200 with merge_required and nothing
    // changes. The account's own address passes this check.
    if (User *other = w.userByEmail(address); other && other->id != u.id)
        return sendJson(
            res, 200,
            Json{{"success", true}, {"merge_required", true}, {"message", "This address belongs to another account"}});
    if (password.size() < 8) return sendDetail(res, 400, "Password must be at least 8 characters");
    // The address is stored unverified, and the password given here replaces the account's
    // password.
    u.email = address;
    u.emailVerified = false;
    u.password = password;
    sendJson(res, 200, Json{{"success", true}, {"merge_required", false}, {"message", "Verification email sent"}});
}

// Changes nothing; it succeeds only when an address is linked and not yet verified.
void resendVerification(const Request &, Response &res, World &, User &u) {
    if (!u.email) return sendDetail(res, 400, "No email linked to this account");
    if (u.emailVerified) return sendDetail(res, 400, "Email already verified");
    sendJson(res, 200, Json{{"success", true}, {"message", "Verification email sent"}});
}

} // namespace

// Routes used before sign-in go through locked, and their handlers get only the World. The profile
// and the e-mail routes go through authed and also receive the signed-in User.
void installAuth(httplib::Server &s, World &w) {
    s.Post(kPath + "/auth/email/login", locked(w, emailLogin));
    s.Post(kPath + "/auth/email/register/standalone", locked(w, registerStandalone));
    s.Get(kPath + "/info/legal-consent",
          locked(w, [](const Request &, Response &res, World &w) { sendJson(res, 200, w.legalDocuments()); }));
    s.Post(kPath + "/auth/password/forgot", locked(w, forgotPassword));
    s.Post(kPath + "/auth/deeplink/request", locked(w, deepLinkRequest));
    s.Post(kPath + "/auth/deeplink/poll", locked(w, deepLinkPoll));
    s.Post(kPath + "/auth/refresh", locked(w, refresh));
    s.Post(kPath + "/auth/logout", locked(w, logout));
    s.Get(kPath + "/auth/me",
          authed(w, [](const Request &, Response &res, World &, User &u) { sendJson(res, 200, meJson(u)); }));
    s.Post(kPath + "/auth/email/register", authed(w, linkEmail));
    s.Post(kPath + "/auth/email/resend", authed(w, resendVerification));
}

} // namespace devserver::routes
