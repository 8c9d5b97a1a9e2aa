/*
 * Connects to the daemon's Unix socket and exchanges newline-delimited JSON with it. The
 * constructor retries the connection, ask sends one request line and waits for the next reply, and
 * next pulls whole lines out of input_, which keeps any bytes past the first newline for the
 * following call.
 */
#include "support/daemon_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <thread>

namespace netd::test {

using nlohmann::json;
using namespace std::chrono_literals;

DaemonClient::DaemonClient(const std::string &path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // At most sizeof sun_path - 1 bytes are copied, so the zeroed address keeps a terminating NUL.
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    // Retries for about 5 seconds, 100 × 50 ms, so a daemon that is still starting can be reached;
    // if none connects, fd_ is -1.
    for (int i = 0; i < 100; ++i) {
        if (::connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) return;
        std::this_thread::sleep_for(50ms);
    }
    ::close(fd_);
    fd_ = -1;
}

void DaemonClient::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::optional<json> DaemonClient::ask(const json &request, std::chrono::milliseconds timeout) {
    const std::string line = request.dump() + "\n";
    // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE, and a short send counts
    // as failure.
    if (::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) return std::nullopt;
    return next(timeout);
}

std::optional<json> DaemonClient::next(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (input_.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd readable{fd_, POLLIN, 0};
        if (::poll(&readable, 1, 100) <= 0) continue;
        char buffer[4096];
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
        // recv returning 0 means the peer closed, so the wait ends early.
        if (got <= 0) break;
        input_.append(buffer, static_cast<std::size_t>(got));
    }
    const std::size_t newline = input_.find('\n');
    if (newline == std::string::npos) return std::nullopt;
    const std::string line = input_.substr(0, newline);
    input_.erase(0, newline + 1);
    // With exceptions off, a malformed line yields a discarded json value rather than throwing.
    return json::parse(line, nullptr, false);
}

} // namespace netd::test
