/*
 * Runs the daemon's event loop on a Unix stream socket, with one poll over a signalfd, the
 * listener, the tunnel's watch descriptor and every client. Each newline-ended line goes to
 * controller_.handle with the peer's uid, and the answer goes straight back. A client is dropped
 * on end of stream, a failed send, an answer asking to close, or an overlong line, and
 * controller_.closed is told of each drop. A signal ends the loop, after which clients are
 * dropped, the tunnel is taken down and the socket file is removed.
 */
#include "server.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "request.h"

namespace netd {
namespace {

using burrowd::Error;

constexpr std::size_t kMaxClients = 64;

struct Client {
    uid_t uid = 0;
    std::string input;
};

// Answers are small; a client that does not read them is dropped instead of holding the daemon.
bool sendAll(int fd, const std::string &text) {
    for (std::size_t done = 0; done < text.size();) {
        // MSG_DONTWAIT turns a full socket buffer into a failure, and MSG_NOSIGNAL turns a closed
        // peer into a failure instead of SIGPIPE.
        const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

burrowd::Status Server::run(const std::string &path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must hold the path plus a terminator. copy stops one byte short of sun_path's end,
    // and the zeroed address supplies the terminator.
    if (path.empty() || path.size() >= sizeof address.sun_path) return Error{"socket path too long: " + path};
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0) return Error{std::string("socket: ") + std::strerror(errno)};
    struct stat existing {};
    // Only a leftover socket is removed. Any other file at the path stays, and bind then fails.
    if (::lstat(path.c_str(), &existing) == 0 && S_ISSOCK(existing.st_mode)) ::unlink(path.c_str());
    if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::chmod(path.c_str(), 0666) != 0 || ::listen(listener, 16) != 0) {
        const Error error{path + ": " + std::strerror(errno)};
        ::close(listener);
        return error;
    }

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    ::sigprocmask(SIG_BLOCK, &signals, nullptr);
    const int signalFd = ::signalfd(-1, &signals, SFD_CLOEXEC);
    std::fprintf(stderr, "velto-netd: listening on %s\n", path.c_str());

    std::map<int, Client> clients;
    const auto drop = [&](int fd) {
        clients.erase(fd);
        ::close(fd);
        controller_.closed(fd);
    };
    for (bool running = true; running;) {
        // Rebuilt every round because clients come and go. The first three entries keep fixed
        // positions that are indexed below, and poll ignores a negative tunnel descriptor.
        std::vector<pollfd> watched{{signalFd, POLLIN, 0}, {listener, POLLIN, 0}, {tunnel_.watch(), POLLIN, 0}};
        for (const auto &[fd, client] : clients) watched.push_back({fd, POLLIN, 0});
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (watched[0].revents) running = false;
        if (watched[2].fd >= 0 && watched[2].revents) {
            // A tunnel ending may produce a line for the connection that started it. The line is
            // sent only if that client is still connected.
            if (auto event = controller_.helperEnded()) {
                std::fprintf(stderr, "velto-netd: tunnel dropped\n");
                if (clients.count(event->connection) && !sendAll(event->connection, event->line))
                    drop(event->connection);
            }
        }
        if (watched[1].revents & POLLIN) {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) {
                ucred credentials{};
                socklen_t size = sizeof credentials;
                // Past 64 clients, or without peer credentials, the new connection is closed at
                // once.
                if (clients.size() >= kMaxClients ||
                    ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
                    ::close(fd);
                } else {
                    clients[fd].uid = credentials.uid;
                }
            }
        }
        for (std::size_t i = 3; i < watched.size(); ++i) {
            const int fd = watched[i].fd;
            // Skips descriptors dropped earlier in this round.
            if (!watched[i].revents || !clients.count(fd)) continue;
            char buffer[16384];
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            // Sockets are non-blocking, so EAGAIN just waits for the next poll.
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (got <= 0) {
                drop(fd);
                continue;
            }
            Client &client = clients[fd];
            client.input.append(buffer, static_cast<std::size_t>(got));
            bool open = true;
            // Handles every complete line in order and stops once a send fails or an answer asks
            // to close.
            for (std::size_t newline; open && (newline = client.input.find('\n')) != std::string::npos;) {
                const std::string line = client.input.substr(0, newline);
                client.input.erase(0, newline + 1);
                const Answer answer = controller_.handle(fd, client.uid, line);
                if (!sendAll(fd, answer.line) || answer.close) open = false;
            }
            // Over 65536 bytes without a newline, the whole buffer is passed to handle. Its answer
            // is sent, then the client is dropped.
            if (open && client.input.size() > kMaxLine) {
                sendAll(fd, controller_.handle(fd, client.uid, client.input).line);
                open = false;
            }
            if (!open) drop(fd);
        }
    }
    // The iterator moves on before drop erases its entry.
    for (auto it = clients.begin(); it != clients.end();) {
        const int fd = it->first;
        ++it;
        drop(fd);
    }
    tunnel_.down();
    ::close(listener);
    ::unlink(path.c_str());
    if (signalFd >= 0) ::close(signalFd);
    return {};
}

} // namespace netd
