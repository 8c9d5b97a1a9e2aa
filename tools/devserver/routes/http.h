#pragma once

// Answer helpers shared by every area of the emulated service.

#include "../state/world.h"

#include <httplib.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

namespace devserver::routes {

using Json = state::Json;
using httplib::Request;
using httplib::Response;

inline constexpr const char *kCabinet = "/api/cabinet";

void sendJson(Response &res, int status, const Json &body);
// {"detail": "message"}
void sendDetail(Response &res, int status, const std::string &message);
// {"detail": {"message": ..., "code": ..., further keys}}
void sendCoded(Response &res, int status, const std::string &message, const std::string &code,
               const Json &extra = Json::object());

// The request's JSON object; answers 422 with a validation list and gives nothing otherwise.
std::optional<Json> objectBody(const Request &req, Response &res);
// A required string member; answers 422 when missing or of another type.
std::optional<std::string> requireString(const Json &body, const char *key, Response &res);
std::optional<long long> requireInteger(const Json &body, const char *key, Response &res);

using Locked = std::function<void(const Request &, Response &, state::World &)>;
using Authed = std::function<void(const Request &, Response &, state::World &, state::User &)>;

// Runs `fn` with the world locked.
httplib::Server::Handler locked(state::World &world, Locked fn);
// As `locked`, after checking the bearer token (401 with a string detail otherwise).
httplib::Server::Handler authed(state::World &world, Authed fn);

std::string bearerToken(const Request &req);
std::string rubles(state::Kopeks k); // "350 ₽" / "99.50 ₽"

} // namespace devserver::routes
