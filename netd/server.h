#pragma once
// The control socket: a Unix stream socket open to every local user, one line per request, the
// caller's uid from SO_PEERCRED. One thread; a connect holds the others until burrowd is ready.

#include <string>

#include "controller.h"
#include "support/result.h"

namespace netd {

class Server {
public:
    Server(Controller &controller, Tunnel &tunnel) : controller_(controller), tunnel_(tunnel) {}
    // Creates the socket (replacing a stale one) and serves until SIGTERM or SIGINT.
    burrowd::Status run(const std::string &path);

private:
    Controller &controller_;
    Tunnel &tunnel_;
};

} // namespace netd
