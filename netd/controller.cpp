#include "controller.h"

#include <nlohmann/json.hpp>

namespace netd {
namespace {

using nlohmann::json;

json base(const std::optional<std::int64_t>& id) {
  json answer = {{"v", 1}};
  if (id) answer["id"] = *id;
  return answer;
}

Answer line(const json& answer, bool close = false) {
  return Answer{answer.dump(-1, ' ', false, json::error_handler_t::replace) + "\n", close};
}

Answer failure(const std::optional<std::int64_t>& id, const Failure& failure, bool close = false) {
  json answer = base(id);
  answer["ok"] = false;
  answer["error"] = failure.code;
  answer["message"] = failure.message;
  return line(answer, close);
}

}  // namespace

Answer Controller::handle(int connection, uid_t uid, std::string_view text) {
  auto parsed = parseRequest(text);
  if (auto* refusal = std::get_if<Refusal>(&parsed)) return failure(refusal->id, refusal->failure, refusal->closeConnection);
  const Request& request = std::get<Request>(parsed);
  json answer = base(request.id);
  answer["ok"] = true;
  const bool mayChange = !owner_ || uid == 0 || uid == owner_->uid;
  switch (request.op) {
    case Request::Op::hello:
      answer["version"] = 1;
      break;
    case Request::Op::status:
      if (owner_) {
        answer["state"] = "connected";
        answer["interface"] = owner_->state.interface;
        answer["owner"] = owner_->uid;
      } else {
        answer["state"] = "idle";
      }
      break;
    case Request::Op::disconnect:
      if (!mayChange) return failure(request.id, {"not_permitted", "the tunnel belongs to another user"});
      // Also when idle: a kill switch left by a dropped tunnel goes only now.
      tunnel_.down();
      owner_.reset();
      answer["state"] = "idle";
      break;
    case Request::Op::connect: {
      if (!mayChange) return failure(request.id, {"busy", "another user's tunnel is up"});
      if (owner_) {
        tunnel_.down();
        owner_.reset();
      }
      auto result = tunnel_.up(request.plan);
      if (auto* failed = std::get_if<Failure>(&result)) return failure(request.id, *failed);
      owner_ = Owner{connection, uid, std::get<Connected>(result)};
      answer["state"] = "connected";
      answer["interface"] = owner_->state.interface;
      answer["mtu"] = owner_->state.mtu;
      break;
    }
  }
  return line(answer);
}

void Controller::closed(int connection) {
  if (owner_ && owner_->connection == connection) {
    tunnel_.down();
    owner_.reset();
  }
}

std::optional<Controller::Event> Controller::helperEnded() {
  if (!owner_) return std::nullopt;
  const auto reason = tunnel_.ended();
  if (!reason) return std::nullopt;
  const int connection = owner_->connection;
  owner_.reset();
  json event = {{"v", 1}, {"event", "dropped"}, {"message", *reason}};
  return Event{connection, line(event).line};
}

}  // namespace netd
