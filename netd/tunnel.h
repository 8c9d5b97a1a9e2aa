#pragma once
// The steps that change the system, behind one interface so that the request handling can be tested
// without them.

#include <sys/types.h>

#include <optional>
#include <string>
#include <variant>

#include "request.h"

namespace netd {

struct Connected {
    std::string interface;
    int mtu = 0;
};

// The kill switch's table while it is in, with or without a tunnel.
struct KillSwitchState {
    uid_t owner = 0; // the uid that wanted it
    bool allowLan = false;
};

class Tunnel {
public:
    virtual ~Tunnel() = default;
    // Sets everything up, or fails having removed whatever it had set up but a kill switch's table
    // (plan.killSwitch), which stays.
    virtual std::variant<Connected, Failure> up(const Plan &plan) = 0;
    // Removes everything up() set up, the kill switch's table too (also one that outlived its tunnel);
    // nothing when nothing is up.
    virtual void down() = 0;
    // Takes the tunnel down but leaves its kill switch's table in (fail closed).
    virtual void drop() = 0;
    // The table, when it is in.
    virtual std::optional<KillSwitchState> killSwitch() const = 0;
    // Puts the table in or rewrites it (allowLan given) or lifts it (nothing): the running tunnel's, or
    // with none the one that outlived it. Its owner stays: the tunnel's, or the lingering table's.
    virtual std::optional<Failure> setKillSwitch(std::optional<bool> allowLan) = 0;
    // A descriptor that becomes readable when the running tunnel's helper prints or ends, or -1.
    virtual int watch() const = 0;
    // Called when watch() is readable: the reason when the helper has ended (it is then down, a
    // kill switch's table aside), or nothing.
    virtual std::optional<std::string> ended() = 0;
};

} // namespace netd
