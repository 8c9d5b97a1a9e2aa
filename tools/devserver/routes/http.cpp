/*
 * Builds the JSON answers and request checks that every route handler shares, and wraps handlers
 * so they run under the world's lock, optionally after resolving a bearer token to a user. Error
 * answers always carry a "detail" member: a plain string, a message/code object, or, for body
 * validation, a 422 list of {loc, msg, type} entries. Handlers call objectBody first and then
 * requireString or requireInteger per member. Each of these returns empty only after it has
 * already written the error response, so the caller just returns.
 */
#include "http.h"

#include <cstdio>

namespace devserver::routes {

// The body is serialized as compact JSON; callers pass the complete envelope.
void sendJson(Response &res, int status, const Json &body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

void sendDetail(Response &res, int status, const std::string &message) {
    sendJson(res, status, Json{{"detail", message}});
}

// Keys from extra are copied after message and code, so an extra key named "message" or "code"
// replaces those values.
void sendCoded(Response &res, int status, const std::string &message, const std::string &code, const Json &extra) {
    Json detail{{"message", message}, {"code", code}};
    for (const auto &[k, v] : extra.items()) detail[k] = v;
    sendJson(res, status, Json{{"detail", detail}});
}

namespace {
// loc always starts with "body" and adds the field name when one is given. A missing "title" gives
// ["body","title"]; whole-body errors pass null and get ["body"].
void validationError(Response &res, const char *key, const char *msg, const char *type) {
    Json loc = Json::array({"body"});
    if (key) loc.push_back(key);
    sendJson(res, 422, Json{{"detail", Json::array({Json{{"loc", loc}, {"msg", msg}, {"type", type}}})}});
}
} // namespace

std::optional<Json> objectBody(const Request &req, Response &res) {
    // Parsing without exceptions turns malformed text into a discarded value. Arrays and scalars
    // are valid JSON but are still rejected because they are not objects.
    Json body = Json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        validationError(res, nullptr, "value is not a valid dict", "type_error.dict");
        return std::nullopt;
    }
    return body;
}

std::optional<std::string> requireString(const Json &body, const char *key, Response &res) {
    auto it = body.find(key);
    // An explicit null is answered exactly like an absent key.
    if (it == body.end() || it->is_null()) {
        validationError(res, key, "field required", "value_error.missing");
        return std::nullopt;
    }
    if (!it->is_string()) {
        validationError(res, key, "str type expected", "type_error.str");
        return std::nullopt;
    }
    return it->get<std::string>();
}

std::optional<long long> requireInteger(const Json &body, const char *key, Response &res) {
    auto it = body.find(key);
    if (it == body.end() || it->is_null()) {
        validationError(res, key, "field required", "value_error.missing");
        return std::nullopt;
    }
    // Accepts signed and unsigned JSON integers; a float such as 3.0 is rejected.
    if (!it->is_number_integer()) {
        validationError(res, key, "value is not a valid integer", "type_error.integer");
        return std::nullopt;
    }
    return it->get<long long>();
}

httplib::Server::Handler locked(state::World &world, Locked fn) {
    // world is captured by reference, so it must outlive the server's handlers.
    return [&world, fn = std::move(fn)](const Request &req, Response &res) {
        // The object returned by world.lock() lives until fn returns, so the whole handler runs
        // under it.
        auto lock = world.lock();
        fn(req, res, world);
    };
}

httplib::Server::Handler authed(state::World &world, Authed fn) {
    return [&world, fn = std::move(fn)](const Request &req, Response &res) {
        auto lock = world.lock();
        // why is read only when no user comes back. Any value other than missing or expired gets
        // the generic text.
        state::AuthFailure why{};
        state::User *user = world.userForAccessToken(bearerToken(req), why);
        if (!user) {
            res.set_header("WWW-Authenticate", "Bearer");
            switch (why) {
            case state::AuthFailure::missing: return sendDetail(res, 401, "Not authenticated");
            case state::AuthFailure::expired: return sendDetail(res, 401, "Token expired");
            default: return sendDetail(res, 401, "Could not validate credentials");
            }
        }
        fn(req, res, world, *user);
    };
}

std::string bearerToken(const Request &req) {
    const std::string h = req.get_header_value("Authorization");
    const std::string prefix = "Bearer ";
    // The prefix is matched case-sensitively with one space and must be followed by at least one
    // character. "Bearer " alone yields "", the same as no header.
    if (h.size() <= prefix.size() || h.compare(0, prefix.size(), prefix) != 0) return "";
    return h.substr(prefix.size());
}

// Integer division splits rubles from kopeks: 35000 gives "350 ₽", 9950 gives "99.50 ₽", and 5
// gives "0.05 ₽".
std::string rubles(state::Kopeks k) {
    char buf[48];
    if (k % 100 == 0)
        std::snprintf(buf, sizeof buf, "%lld ₽", static_cast<long long>(k / 100));
    else
        std::snprintf(buf, sizeof buf, "%lld.%02lld ₽", static_cast<long long>(k / 100),
                      static_cast<long long>(k % 100));
    return buf;
}

} // namespace devserver::routes
