#pragma once
// The steps that change the system, behind one interface so that the request handling can be tested
// without them.

#include <optional>
#include <string>
#include <variant>

#include "request.h"

namespace netd {

struct Connected {
  std::string interface;
  int mtu = 0;
};

class Tunnel {
 public:
  virtual ~Tunnel() = default;
  // Sets everything up, or fails having removed whatever it had set up.
  virtual std::variant<Connected, Failure> up(const Plan& plan) = 0;
  // Removes everything up() set up; nothing when nothing is up.
  virtual void down() = 0;
  // A descriptor that becomes readable when the running tunnel's helper prints or ends, or -1.
  virtual int watch() const = 0;
  // Called when watch() is readable: the reason when the helper has ended (it is then down), or nothing.
  virtual std::optional<std::string> ended() = 0;
};

}  // namespace netd
