#pragma once
// burrowd in TUN mode as an unprivileged user: the TUN and UDP descriptors inherited as 3 and 4, the
// configuration on standard input (never a file), every other descriptor closed, and killed with the
// daemon (PR_SET_PDEATHSIG).

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace netd {

struct HelperUser {
    uid_t uid = 65534;
    gid_t gid = 65534;
};

burrowd::Result<HelperUser> lookUpUser(const std::string &name);

class HelperProcess {
public:
    HelperProcess() = default;
    ~HelperProcess();
    HelperProcess(const HelperProcess &) = delete;
    HelperProcess &operator=(const HelperProcess &) = delete;

    // Starts it and waits for "tun NAME"; the error is burrowd's own line when it gave one.
    burrowd::Status start(const std::string &program, const HelperUser &user, int tunFd, int udpFd,
                          const std::string &config, std::chrono::milliseconds timeout);
    // Readable when the process has printed something or has ended: its output until that closes,
    // then a pidfd; -1 when nothing runs.
    int watch() const { return outFd_ >= 0 ? outFd_ : pidFd_; }
    // Forwards what it printed to our log; the exit's description once it has ended, or empty while it runs.
    std::optional<std::string> ended();
    // Ends it (SIGTERM, then SIGKILL) and reaps it.
    void stop();

private:
    void reset();
    void forward(std::string_view text);
    pid_t pid_ = -1;
    int pidFd_ = -1;
    int outFd_ = -1;
    std::string pending_; // a line of its output not yet ended
};

} // namespace netd
