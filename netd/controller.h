#pragma once
// The protocol's state: who owns the tunnel, and what each request line is answered.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "tunnel.h"

namespace netd {

struct Answer {
    std::string line; // with its LF
    bool close = false;
};

class Controller {
public:
    explicit Controller(Tunnel &tunnel) : tunnel_(tunnel) {}

    Answer handle(int connection, uid_t uid, std::string_view line);
    // The connection closed: its tunnel goes, its kill switch's table stays.
    void closed(int connection);
    // The tunnel's helper ended: the event line for the owning connection (the tunnel is then down).
    struct Event {
        int connection;
        std::string line;
    };
    std::optional<Event> helperEnded();

    bool connected() const { return owner_.has_value(); }

private:
    struct Owner {
        int connection;
        uid_t uid;
        Connected state;
        bool endpointNames = false; // the table could not name the peers
    };
    // Who may change things: the tunnel's owner, else the lingering table's; nobody's when neither.
    std::optional<uid_t> holder() const;
    Tunnel &tunnel_;
    std::optional<Owner> owner_;
};

} // namespace netd
