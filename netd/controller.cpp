/*
 * Answers each line of velto-netd's protocol and keeps which connection and user own the tunnel.
 * handle parses the line and starts a one-line JSON answer carrying v and the request's id. It
 * checks whether the caller may change things against holder, then acts on the Tunnel for the op.
 * closed and helperEnded clear the owner when its connection goes or its helper process ends.
 */
#include "controller.h"

#include <nlohmann/json.hpp>

namespace netd {
namespace {

using nlohmann::json;

// Every answer carries v 1, and echoes the request's id only when it had one.
json base(const std::optional<std::int64_t> &id) {
    json answer = {{"v", 1}};
    if (id) answer["id"] = *id;
    return answer;
}

Answer line(const json &answer, bool close = false) {
    // dump(-1) keeps the answer on one line; replace swaps invalid UTF-8 for U+FFFD instead of
    // throwing.
    return Answer{answer.dump(-1, ' ', false, json::error_handler_t::replace) + "\n", close};
}

Answer failure(const std::optional<std::int64_t> &id, const Failure &failure, bool close = false) {
    json answer = base(id);
    answer["ok"] = false;
    answer["error"] = failure.code;
    answer["message"] = failure.message;
    return line(answer, close);
}

} // namespace

std::optional<uid_t> Controller::holder() const {
    if (owner_) return owner_->uid;
    // With no tunnel up, a kill switch table that outlived one still names the user who may change
    // it.
    if (const auto table = tunnel_.killSwitch()) return table->owner;
    return std::nullopt;
}

Answer Controller::handle(int connection, uid_t uid, std::string_view text) {
    auto parsed = parseRequest(text);
    if (auto *refusal = std::get_if<Refusal>(&parsed))
        return failure(refusal->id, refusal->failure, refusal->closeConnection);
    Request &request = std::get<Request>(parsed);
    json answer = base(request.id);
    answer["ok"] = true;
    const auto held = holder();
    // Root and the holder may always change things, and anyone may when nothing is held: with 1000
    // holding, 1001 is refused and 0 is allowed.
    const bool mayChange = !held || uid == 0 || uid == *held;
    // allow_lan appears only when a table is in.
    const auto killSwitchAnswer = [&answer](const std::optional<KillSwitchState> &table) {
        answer["kill_switch"] = table.has_value();
        if (table) answer["allow_lan"] = table->allowLan;
    };
    switch (request.op) {
    case Request::Op::hello: answer["version"] = 1; break;
    case Request::Op::status: {
        const auto table = tunnel_.killSwitch();
        if (owner_) {
            answer["state"] = "connected";
            answer["interface"] = owner_->state.interface;
        } else {
            answer["state"] = "idle";
        }
        // The holder is reported even when idle, if a lingering table has one.
        if (held) answer["owner"] = *held;
        killSwitchAnswer(table);
        break;
    }
    case Request::Op::disconnect:
        if (!mayChange)
            return failure(request.id, {"not_permitted", held && owner_ ? "the tunnel belongs to another user"
                                                                        : "the kill switch belongs to another user"});
        // Also when idle: a kill switch left by a dropped tunnel goes only now.
        tunnel_.down();
        // The answer is idle even when nothing was up.
        owner_.reset();
        answer["state"] = "idle";
        break;
    case Request::Op::connect: {
        if (!mayChange)
            return failure(request.id,
                           {"busy", owner_ ? "another user's tunnel is up" : "another user's kill switch is blocking"});
        // The owner is always the uid the caller was seen as, whatever the request carried.
        request.plan.owner = uid;
        if (owner_) {
            // Switching locations with the kill switch on: its table stays in between.
            if (request.plan.killSwitch)
                tunnel_.drop();
            else
                tunnel_.down();
            // The old owner is cleared before up, so no owner is kept if up fails.
            owner_.reset();
        }
        // up gives either a Failure or the Connected state.
        auto result = tunnel_.up(request.plan);
        if (auto *failed = std::get_if<Failure>(&result)) return failure(request.id, *failed);
        // Whether the endpoints were host names is kept, for later kill switch requests on this
        // tunnel.
        owner_ = Owner{connection, uid, std::get<Connected>(result), request.plan.endpointNames};
        answer["state"] = "connected";
        answer["interface"] = owner_->state.interface;
        answer["mtu"] = owner_->state.mtu;
        break;
    }
    case Request::Op::killSwitch: {
        if (!mayChange) return failure(request.id, {"not_permitted", "the kill switch belongs to another user"});
        const bool wanted = request.plan.killSwitch;
        // Without a tunnel only a table that outlived one is there to change: none is put in from nothing.
        if (!owner_ && !tunnel_.killSwitch()) {
            // The answer then says kill_switch false.
            killSwitchAnswer(std::nullopt);
            break;
        }
        // A tunnel set up with host-name endpoints cannot take the kill switch; turning it off
        // still goes through.
        if (wanted && owner_ && owner_->endpointNames)
            return failure(request.id, {"bad_config", "Endpoint: the kill switch needs addresses, not host names"});
        // On passes the allow-LAN choice, off passes nothing, which takes the table away; a
        // returned Failure is the answer.
        if (auto failed = tunnel_.setKillSwitch(wanted ? std::optional(request.plan.allowLan) : std::nullopt))
            return failure(request.id, *failed);
        killSwitchAnswer(tunnel_.killSwitch());
        break;
    }
    }
    return line(answer);
}

void Controller::closed(int connection) {
    // Only the owning connection's close matters; any other close changes nothing.
    if (owner_ && owner_->connection == connection) {
        tunnel_.drop();
        owner_.reset();
    }
}

// Checked repeatedly: nothing while no tunnel is owned or the helper still runs.
std::optional<Controller::Event> Controller::helperEnded() {
    if (!owner_) return std::nullopt;
    const auto reason = tunnel_.ended();
    if (!reason) return std::nullopt;
    // Taken before the reset, since the event goes to the connection that owned the tunnel.
    const int connection = owner_->connection;
    owner_.reset();
    // An event line has no id: it answers no request.
    json event = {{"v", 1}, {"event", "dropped"}, {"message", *reason}};
    return Event{connection, line(event).line};
}

} // namespace netd
