#include "journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

namespace netd {

using nlohmann::json;

burrowd::Status Journal::save(const Record& record) {
  json state = {{"interface", record.interface}, {"routing", record.routing}, {"resolved_link", record.resolvedLink}};
  if (record.srcValidMark) state["src_valid_mark"] = *record.srcValidMark;
  if (!record.killSwitch.empty()) state["kill_switch"] = record.killSwitch;
  const std::string text = state.dump() + "\n";
  const std::string temporary = path() + ".new";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return burrowd::Error{"state " + temporary + ": " + std::strerror(errno)};
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || ::rename(temporary.c_str(), path().c_str()) != 0) {
    const burrowd::Error error{"state " + path() + ": " + std::strerror(errno)};
    ::unlink(temporary.c_str());
    return error;
  }
  return {};
}

std::optional<Record> Journal::load() const {
  const int fd = ::open(path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  std::string text(65536, '\0');
  const ssize_t got = ::read(fd, text.data(), text.size());
  ::close(fd);
  if (got <= 0) return Record{};
  text.resize(static_cast<std::size_t>(got));
  const json state = json::parse(text, nullptr, false);
  Record record;
  // An unreadable record still means something of ours may be left: everything is undone then.
  if (state.is_discarded() || !state.is_object()) {
    record.routing = true;
    return record;
  }
  if (state.contains("interface") && state["interface"].is_string()) record.interface = state["interface"];
  record.routing = state.value("routing", true);
  if (state.contains("src_valid_mark") && state["src_valid_mark"].is_string()) record.srcValidMark = state["src_valid_mark"];
  if (state.contains("kill_switch") && state["kill_switch"].is_string()) record.killSwitch = state["kill_switch"];
  if (state.contains("resolved_link") && state["resolved_link"].is_number_integer()) record.resolvedLink = state["resolved_link"];
  return record;
}

void Journal::clear() { ::unlink(path().c_str()); }

}  // namespace netd
