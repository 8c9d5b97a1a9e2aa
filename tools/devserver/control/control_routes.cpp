/*
 * Wires every emulated listener to a shared Switches object and serves the control endpoints tests
 * use to steer it. The pre-routing hook asks Switches for the newest matching rule, then may hang
 * up, delay, mark the answer to be held, or answer in place of the real route. The post-routing
 * hook logs each exchange into Switches and then parks the thread if the hold marker was set.
 * installControl serves GET and POST /__control, which edit rules, release held answers, stop and
 * start listeners, and change the shared World under its lock. parseSwitchArgument reads the same
 * rule target from command-line text.
 */
#include "control_routes.h"

#include "../routes/http.h"

#include <iostream>
#include <sys/socket.h>

namespace devserver::control {
namespace {

// A held answer is let go after this even without a release, so a test that stops early
// does not keep a server thread for ever.
constexpr int kHoldLimitMs = 30000;
// Internal marker passed from the pre-routing to the post-routing hook on the response. It is
// erased there, so clients never see it.
constexpr const char *kHoldHeader = "X-Devserver-Hold";

// Ends the connection without an answer, like a server that went away.
void hangUp(const httplib::Request &req) { ::shutdown(SSL_get_fd(req.ssl), SHUT_RDWR); }

using routes::sendDetail;
using routes::sendJson;

// Copies only the listed headers that are present; Authorization is left out, and logEntry records
// only whether it was sent.
Json loggedHeaders(const httplib::Request &req) {
    Json h = Json::object();
    for (const char *name :
         {"User-Agent", "X-Hwid", "X-Device-Os", "X-Ver-Os", "X-Device-Model", "Accept", "Content-Type"})
        if (req.has_header(name)) h[name] = req.get_header_value(name);
    return h;
}

// Takes the raw text after the first '?', since req.path excludes it: "/a?x=1&y" gives "x=1&y",
// and no '?' gives "".
std::string queryOf(const httplib::Request &req) {
    const auto q = req.target.find('?');
    return q == std::string::npos ? "" : req.target.substr(q + 1);
}

Json logEntry(const std::string &server, const httplib::Request &req, const httplib::Response &res) {
    Json entry{{"server", server},
               {"method", req.method},
               {"path", req.path},
               {"query", queryOf(req)},
               {"status", res.status},
               {"authorized", req.has_header("Authorization")},
               {"headers", loggedHeaders(req)}};
    // Parsed without exceptions: a body that is not JSON, including an empty one, is logged as a
    // plain string.
    Json body = Json::parse(req.body, nullptr, false);
    entry["body"] = body.is_discarded() ? Json(req.body) : body;
    return entry;
}

// Shared by answer, delay, drop and hold. A non-empty string path is required, while server,
// method and times are taken only when of the right type. On failure it has already written a 400
// to res, so callers simply return.
std::optional<Rule> ruleFrom(const Json &body, httplib::Response &res) {
    Rule rule;
    if (!body.contains("path") || !body["path"].is_string() || body["path"].get<std::string>().empty()) {
        sendDetail(res, 400, "path is required");
        return std::nullopt;
    }
    rule.path = body["path"];
    if (body.contains("server") && body["server"].is_string()) rule.server = body["server"];
    if (body.contains("method") && body["method"].is_string()) rule.method = body["method"];
    if (body.contains("times") && body["times"].is_number_integer()) rule.times = body["times"];
    // Zero is refused. A negative count passes and, because take only counts down positive values,
    // behaves like no limit.
    if (rule.times == 0) {
        sendDetail(res, 400, "times must be positive, or absent for no limit");
        return std::nullopt;
    }
    return rule;
}

} // namespace

void installHooks(httplib::Server &server, const server::Listener &listener, Switches &switches) {
    const std::string name = listener.name();
    // name is copied, but listener and switches are captured by reference and must outlive the
    // server.
    server.set_pre_routing_handler([name, &listener, &switches](const httplib::Request &req, httplib::Response &res) {
        // Plain-text requests cannot be hung up and fall through to normal handling.
        if (!listener.up() && req.ssl) {
            // A connection kept alive from before the take-down ends without an answer.
            hangUp(req);
            return httplib::Server::HandlerResponse::Handled;
        }
        // take counts down a limited rule, so every matching request uses one of its times,
        // whatever the rule does.
        auto rule = switches.take(name, req.method, req.path);
        if (!rule) return httplib::Server::HandlerResponse::Unhandled;
        // A drop rule on a non-TLS request continues to its other effects instead.
        if (rule->drop && req.ssl) {
            hangUp(req);
            return httplib::Server::HandlerResponse::Handled;
        }
        // The service acts on the request; only its answer waits.
        if (rule->hold) res.set_header(kHoldHeader, "1");
        if (rule->delayMs > 0) switches.sleep(rule->delayMs);
        // A delay-only or hold-only rule lets the real route run after the wait.
        if (!rule->status) return httplib::Server::HandlerResponse::Unhandled;
        res.status = *rule->status;
        res.set_content(rule->body, rule->contentType.c_str());
        // This header tells the error handler to leave the switched body alone.
        res.set_header("X-Devserver-Switch", "answer");
        // Answered before the request's body was read: the unread bytes would be taken for the
        // next request on this connection, so the client is told not to reuse it.
        if (req.get_header_value<uint64_t>("Content-Length") > 0 || req.has_header("Transfer-Encoding"))
            res.set_header("Connection", "close");
        return httplib::Server::HandlerResponse::Handled;
    });
    // Recorded here, before the answer is written: httplib's logger runs after it, so a client could
    // read the log before its own request was in it.
    server.set_post_routing_handler([name, &switches](const httplib::Request &req, httplib::Response &res) {
        switches.record(logEntry(name, req, res));
        // Only the pre-routing hook sets this marker, and only for hold rules.
        if (!res.has_header(kHoldHeader)) return;
        res.headers.erase(kHoldHeader);
        // Parks this server thread until a release or 30 s; the answer is written only afterwards.
        switches.hold(kHoldLimitMs);
    });
    // Fills a JSON detail only for error statuses with an empty body that did not come from a
    // switch.
    server.set_error_handler([](const httplib::Request &, httplib::Response &res) {
        // A switched answer is sent exactly as configured, even with an empty body.
        if (res.body.empty() && res.status >= 400 && !res.has_header("X-Devserver-Switch"))
            sendDetail(res, res.status,
                       res.status == 404   ? "Not Found"
                       : res.status == 405 ? "Method Not Allowed"
                                           : "Request failed");
    });
    // Turns any exception from a route into a 500 carrying its message; a non-std exception
    // reports "unknown failure".
    server.set_exception_handler([name](const httplib::Request &req, httplib::Response &res, std::exception_ptr error) {
        std::string what = "unknown failure";
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            what = e.what();
        } catch (...) {}
        // A fault of the emulator itself: say so loudly, it is never a behaviour under test.
        std::cerr << "velto-devserver: " << name << " " << req.method << " " << req.path << " failed: " << what
                  << std::endl;
        sendDetail(res, 500, "devserver fault: " + what);
    });
}

void installControl(httplib::Server &server, state::World &world, Switches &switches, const Listeners &listeners) {
    // listeners is copied into the lambda; world and switches are captured by reference.
    server.Get("/__control", [&, listeners](const httplib::Request &, httplib::Response &res) {
        Json servers = Json::object();
        for (const auto &[name, l] : listeners) servers[name] = Json{{"port", l->port()}, {"up", l->up()}};
        std::size_t sessions = 0;
        {
            // The World lock is held only while counting and is released before the answer is
            // built.
            auto lock = world.lock();
            sessions = world.sessionCount();
        }
        sendJson(res, 200,
                 Json{{"servers", servers},
                      {"rules", switches.describe()},
                      {"held", switches.held()},
                      {"sessions", sessions}});
    });

    server.Get("/__control/requests", [&](const httplib::Request &req, httplib::Response &res) {
        // A missing query parameter arrives as "", which requests treats as no filter.
        sendJson(res, 200, switches.requests(req.get_param_value("server"), req.get_param_value("path")));
    });

    server.Post("/__control", [&, listeners](const httplib::Request &req, httplib::Response &res) {
        Json body = Json::parse(req.body, nullptr, false);
        if (body.is_discarded() || !body.is_object() || !body.contains("action") || !body["action"].is_string())
            return sendDetail(res, 400, "expected a JSON object with \"action\"");
        const std::string action = body["action"];
        // Resolves "server", with "" when absent. The name "control" is refused even if it is in
        // the map. On failure it has already sent the 400.
        auto listener = [&](httplib::Response &res) -> server::Listener * {
            const std::string name = body.value("server", "");
            auto it = listeners.find(name);
            if (it == listeners.end() || name == "control") {
                sendDetail(res, 400, "unknown server \"" + name + "\"");
                return nullptr;
            }
            return it->second;
        };

        if (action == "answer") {
            auto rule = ruleFrom(body, res);
            if (!rule) return;
            // status is required only for answer. A string body is sent as-is and any other JSON
            // is dumped: {"a":1} is sent as the text {"a":1}.
            if (!body.contains("status") || !body["status"].is_number_integer())
                return sendDetail(res, 400, "status is required");
            rule->status = body["status"].get<int>();
            if (body.contains("body"))
                rule->body = body["body"].is_string() ? body["body"].get<std::string>() : body["body"].dump();
            if (body.contains("content_type") && body["content_type"].is_string())
                rule->contentType = body["content_type"];
            if (body.contains("delay_ms") && body["delay_ms"].is_number_integer()) rule->delayMs = body["delay_ms"];
            switches.add(*rule);
        } else if (action == "delay") {
            auto rule = ruleFrom(body, res);
            if (!rule) return;
            // ms must be a positive integer, unlike the optional delay_ms of answer.
            if (!body.contains("ms") || !body["ms"].is_number_integer() || body["ms"].get<int>() <= 0)
                return sendDetail(res, 400, "ms is required");
            rule->delayMs = body["ms"];
            switches.add(*rule);
        } else if (action == "drop" || action == "hold") {
            auto rule = ruleFrom(body, res);
            if (!rule) return;
            (action == "drop" ? rule->drop : rule->hold) = true;
            switches.add(*rule);
        } else if (action == "release") {
            switches.release();
        } else if (action == "clear") {
            switches.clear();
        } else if (action == "down") {
            // Keep-alive TLS connections to a stopped listener are then hung up by the pre-routing
            // check.
            if (auto *l = listener(res))
                l->stop();
            else
                return;
        } else if (action == "up") {
            auto *l = listener(res);
            if (!l) return;
            try {
                // Restarts on the port the listener already had.
                l->start(l->port());
            } catch (const std::exception &e) {
                return sendDetail(res, 500, e.what());
            }
        } else if (action == "reset") {
            // clear also releases held answers before the log and World are wiped. Listeners are
            // then started in map order, and the first failure returns a 500 without starting the
            // rest.
            switches.clear();
            switches.clearRequests();
            {
                auto lock = world.lock();
                world.reset();
            }
            for (const auto &[name, l] : listeners) {
                try {
                    l->start(l->port());
                } catch (const std::exception &e) {
                    return sendDetail(res, 500, e.what());
                }
            }
        } else if (action == "clear_requests") {
            switches.clearRequests();
        } else if (action == "expire_tokens") {
            // The lock lives until the branch ends, so ok is sent after it is released.
            auto lock = world.lock();
            world.expireAccessTokens();
        } else if (action == "revoke_tokens") {
            auto lock = world.lock();
            world.revokeAllTokens();
        } else if (action == "verify_email") {
            auto lock = world.lock();
            state::User *u = world.userByEmail(body.value("email", ""));
            if (!u) return sendDetail(res, 404, "no such user");
            u->emailVerified = true;
            u->loginNeedsVerification = false;
        } else if (action == "unlink_email") {
            // The account as one made through Telegram has it: no address to sign in with.
            auto lock = world.lock();
            state::User *u = world.userByEmail(body.value("email", ""));
            if (!u) return sendDetail(res, 404, "no such user");
            u->email.reset();
            u->emailVerified = false;
        } else if (action == "complete_payments") {
            auto lock = world.lock();
            // Every unpaid payment is marked paid even when its user is missing. A second call
            // therefore credits nothing again.
            for (auto &[_, p] : world.payments) {
                if (p.paid) continue;
                if (state::User *u = world.userById(p.userId)) u->balance += p.amount;
                p.paid = true;
            }
        } else {
            return sendDetail(res, 400, "unknown action \"" + action + "\"");
        }
        // Reached only by branches that did not already send an error.
        sendJson(res, 200, Json{{"ok", true}});
    });
}

// Splits at the last '=' and needs the whole remainder to be an integer: "api:/v1/x=503" gives
// server "api", path "/v1/x" and value 503, while "/a=5x" fails. A colon is read as a server
// prefix only when the target does not start with '/'. The path must start with '/'.
bool parseSwitchArgument(const std::string &text, Rule &rule, int &value) {
    const auto eq = text.rfind('=');
    if (eq == std::string::npos || eq + 1 == text.size()) return false;
    std::string target = text.substr(0, eq);
    try {
        std::size_t used = 0;
        value = std::stoi(text.substr(eq + 1), &used);
        if (used != text.size() - eq - 1) return false;
    } catch (const std::exception &) {
        return false;
    }
    if (const auto colon = target.find(':'); colon != std::string::npos && target[0] != '/') {
        rule.server = target.substr(0, colon);
        target = target.substr(colon + 1);
    }
    if (target.empty() || target[0] != '/') return false;
    rule.path = target;
    return true;
}

} // namespace devserver::control
