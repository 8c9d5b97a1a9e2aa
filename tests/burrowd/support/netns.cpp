/*
 * Builds the end-to-end test network: two network namespaces joined by a veth link, a wireguard-go
 * server in the server namespace driven through its control socket, dnsmasq, echo servers, and a
 * loopback UDP forwarder into the client namespace. External commands run as ChildProcess children
 * with bounded waits. Work that must happen inside a namespace runs on its own thread, which calls
 * setns, so the test's thread keeps its namespace. Sockets and devices opened there stay bound to
 * that namespace. Each server class owns one thread that stops on a flag its destructor sets
 * before joining.
 */
#include "support/netns.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace burrowd::test {

using namespace std::chrono_literals;

namespace {
constexpr const char *kIp = "/usr/sbin/ip";
constexpr const char *kWireguardGo = "/usr/bin/wireguard-go";
constexpr const char *kDnsmasq = "/usr/sbin/dnsmasq";
} // namespace

// Returns the first missing requirement as a reason to skip, or nothing when all are present; the
// order of the checks decides which reason is shown.
std::optional<std::string> e2eUnavailable() {
    if (::geteuid() != 0) return "needs root for network namespaces";
    if (::access("/dev/net/tun", R_OK | W_OK) != 0) return "needs /dev/net/tun";
    if (::access(kWireguardGo, X_OK) != 0) return "needs wireguard-go (scripts/install-deps)";
    if (::access(kIp, X_OK) != 0) return "needs iproute2";
    if (::access(kDnsmasq, X_OK) != 0) return "needs dnsmasq (scripts/install-deps)";
    return std::nullopt;
}

// Only the exact value "true" counts; an unset variable or any other value means not required.
bool e2eRequired() {
    const char *ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

int run(const std::vector<std::string> &argv) {
    ChildProcess child(argv);
    // A child that is still running after 10 seconds, or that ends by a signal, gives -1; the
    // ChildProcess destructor then kills one that is still running.
    return child.wait(10s).value_or(-1);
}

void mustRun(const std::vector<std::string> &argv) {
    const int status = run(argv);
    if (status == 0) return;
    std::string command;
    // Joins the words with single spaces for the message, so {"ip", "netns", "add", "x"} becomes
    // "ip netns add x".
    for (const std::string &word : argv) command += (command.empty() ? "" : " ") + word;
    throw std::runtime_error(command + ": exit status " + std::to_string(status));
}

NamespacePair::NamespacePair() {
    // The pid in every name keeps concurrent test processes apart; pid 12345 gives namespaces
    // bdc12345 and bds12345 and links vc12345 and vs12345.
    const std::string id = std::to_string(::getpid());
    client_ = "bdc" + id;
    server_ = "bds" + id;
    const std::string clientLink = "vc" + id, serverLink = "vs" + id;
    try {
        mustRun({kIp, "netns", "add", client_});
        mustRun({kIp, "netns", "add", server_});
        // One veth pair whose two ends are created directly in the two namespaces.
        mustRun({kIp, "link", "add", clientLink, "netns", client_, "type", "veth", "peer", "name", serverLink, "netns",
                 server_});
        mustRun({kIp, "-n", client_, "addr", "add", std::string(kClientAddress) + "/24", "dev", clientLink});
        mustRun({kIp, "-n", server_, "addr", "add", std::string(kServerAddress) + "/24", "dev", serverLink});
        for (const auto &[ns, link] : {std::pair{client_, clientLink}, std::pair{server_, serverLink}}) {
            mustRun({kIp, "-n", ns, "link", "set", link, "up"});
            // Loopback is brought up too, since a new namespace starts with lo down.
            mustRun({kIp, "-n", ns, "link", "set", "lo", "up"});
        }
    } catch (...) {
        // A partial setup is undone before rethrowing, because the destructor does not run when
        // the constructor throws.
        remove();
        throw;
    }
}

NamespacePair::~NamespacePair() { remove(); }

void NamespacePair::remove() {
    // Deleting a namespace also deletes the veth pair; one that was never made is no failure here.
    for (const std::string &ns : {client_, server_}) {
        // ip netns add creates this file, so if it is missing that namespace was never made. A
        // failed delete is recorded as a test failure instead of thrown, since this runs from the
        // destructor.
        if (std::filesystem::exists("/var/run/netns/" + ns) && run({kIp, "netns", "del", ns}) != 0)
            ADD_FAILURE() << "could not delete the network namespace " << ns;
    }
}

bool NamespacePair::enter(const std::string &name) {
    const int fd = ::open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // setns with CLONE_NEWNET moves only the calling thread into the namespace.
    const bool ok = ::setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    return ok;
}

int openTunIn(const std::string &ns, const std::string &name) {
    int fd = -1;
    // A thread of its own enters the namespace, so the test's thread stays where it was.
    std::thread([&] {
        if (!NamespacePair::enter(ns)) return;
        fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
        if (fd < 0) return;
        ifreq request{};
        request.ifr_flags = IFF_TUN | IFF_NO_PI;
        // At most IFNAMSIZ - 1 bytes are copied, so the zeroed request keeps the name terminated.
        name.copy(request.ifr_name, IFNAMSIZ - 1);
        // TUNSETIFF with IFF_NO_PI attaches fd to the named tun device in that namespace, carrying
        // bare IP packets with no extra header; on failure fd is closed and -1 returned.
        if (::ioctl(fd, TUNSETIFF, &request) != 0) {
            ::close(fd);
            fd = -1;
        }
    }).join();
    return fd;
}

int openSocketIn(const std::string &ns, int family, int type) {
    int fd = -1;
    std::thread([&] {
        if (!NamespacePair::enter(ns)) return;
        fd = ::socket(family, type | SOCK_CLOEXEC, 0);
        const int off = 0;
        // Clearing IPV6_V6ONLY lets an IPv6 socket also carry IPv4 through mapped addresses.
        if (fd >= 0 && family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    }).join();
    return fd;
}

WireguardGoServer::WireguardGoServer(const NamespacePair &namespaces, std::string interface)
    : namespaces_(namespaces), interface_(std::move(interface)) {}

WireguardGoServer::~WireguardGoServer() { stop(); }

bool WireguardGoServer::start(const std::string &setLines) {
    ::setenv("WG_I_PREFER_BUGGY_USERSPACE_TO_POLISHED_KMOD", "1", 1);
    // ip netns exec runs wireguard-go in the server namespace, and -f keeps it in the foreground,
    // so this child is the process to signal and wait for.
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{kIp, "netns", "exec", namespaces_.server(), kWireguardGo, "-f", interface_});
    const std::string socket = "/var/run/wireguard/" + interface_ + ".sock";
    // Waits up to 100 × 50 ms = 5 s for the control socket to appear. If it never does, uapi
    // returns an empty answer, which then fails the errno check.
    for (int i = 0; i < 100 && !std::filesystem::exists(socket); ++i) std::this_thread::sleep_for(50ms);
    // setLines are the caller's key=value lines; the added newline leaves the empty line that ends
    // the request.
    const std::string answer = uapi("set=1\n" + setLines + "\n");
    if (answer.find("errno=0") == std::string::npos) {
        error_ = "wireguard-go refused the configuration: " + answer + process_->errors();
        return false;
    }
    for (const std::vector<std::string> &step :
         {std::vector<std::string>{kIp, "-n", namespaces_.server(), "addr", "add", "10.9.0.1/24", "dev", interface_},
          std::vector<std::string>{kIp, "-n", namespaces_.server(), "link", "set", interface_, "up"}}) {
        if (const int status = run(step); status != 0) {
            // step[3] and step[4] name the action, "addr add" or "link set".
            error_ = "could not set " + interface_ + " up: " + step[3] + " " + step[4] + " ended with status " +
                     std::to_string(status);
            return false;
        }
    }
    return true;
}

void WireguardGoServer::stop() {
    // A second call finds process_ empty and does nothing.
    if (!process_) return;
    process_->signal(SIGTERM);
    // The child gets up to 5 s to end after SIGTERM; its status is not checked.
    process_->wait(5s);
    process_.reset(); // kills it by its pid if it did not end
}

std::string WireguardGoServer::get() { return uapi("get=1\n\n"); }

std::string WireguardGoServer::uapi(const std::string &request) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = "/var/run/wireguard/" + interface_ + ".sock";
    // At most sizeof sun_path - 1 bytes are copied, so the zero-filled address stays terminated.
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        ::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
        char buffer[4096];
        // The answer ends with an empty line.
        for (int i = 0; i < 100 && answer.find("\n\n") == std::string::npos; ++i) {
            pollfd waiting{fd, POLLIN, 0};
            if (::poll(&waiting, 1, 50) <= 0) continue;
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got <= 0) break;
            answer.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    return answer;
}

UdpForwarder::UdpForwarder(const std::string &clientNamespace, const std::string &toAddress, std::uint16_t toPort) {
    local_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // local_ is a socket in the test's own namespace; remote_ is made in the client namespace and
    // connected to the target, so datagrams cross between the two.
    remote_ = openSocketIn(clientNamespace, AF_INET, SOCK_DGRAM);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(toPort);
    socklen_t size = sizeof local;
    // Each step must succeed, in order. Binding to port 0 lets the kernel choose, and getsockname
    // writes the chosen port back into local for port_.
    ready_ = local_ >= 0 && remote_ >= 0 && ::inet_pton(AF_INET, toAddress.c_str(), &remote.sin_addr) == 1 &&
             ::bind(local_, reinterpret_cast<sockaddr *>(&local), sizeof local) == 0 &&
             ::getsockname(local_, reinterpret_cast<sockaddr *>(&local), &size) == 0 &&
             ::connect(remote_, reinterpret_cast<sockaddr *>(&remote), sizeof remote) == 0;
    // On failure no thread starts; the destructor still closes whichever sockets were opened.
    if (!ready_) return;
    port_ = ntohs(local.sin_port);
    // A bulk transfer passes here: big socket buffers, so a burst is not dropped while the thread waits.
    const int buffer = 4 << 20;
    for (int fd : {local_, remote_}) {
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    }
    thread_ = std::thread([this] {
        sockaddr_in sender{};
        socklen_t senderSize = 0;
        char datagram[65536];
        // The stop flag is checked after each poll of at most 50 ms plus two batches, which bounds
        // how long the destructor's join waits.
        while (!stop_) {
            pollfd waiting[2] = {{local_, POLLIN, 0}, {remote_, POLLIN, 0}};
            if (::poll(waiting, 2, 50) <= 0) continue;
            // A batch from each side at most, so neither starves the other.
            for (int i = 0; i < 64 && (waiting[0].revents & POLLIN); ++i) {
                sockaddr_in from{};
                socklen_t fromSize = sizeof from;
                const ssize_t got = ::recvfrom(local_, datagram, sizeof datagram, MSG_DONTWAIT,
                                               reinterpret_cast<sockaddr *>(&from), &fromSize);
                if (got < 0) break;
                // The most recent local sender becomes the destination for every reply, so one
                // local peer is served at a time.
                sender = from;
                senderSize = fromSize;
                ::send(remote_, datagram, static_cast<std::size_t>(got), MSG_DONTWAIT);
            }
            for (int i = 0; i < 64 && (waiting[1].revents & POLLIN); ++i) {
                const ssize_t got = ::recv(remote_, datagram, sizeof datagram, MSG_DONTWAIT);
                if (got < 0) break;
                // Replies that arrive before any local datagram have nowhere to go and are
                // dropped.
                if (senderSize != 0)
                    ::sendto(local_, datagram, static_cast<std::size_t>(got), MSG_DONTWAIT,
                             reinterpret_cast<sockaddr *>(&sender), senderSize);
            }
        }
    });
}

UdpForwarder::~UdpForwarder() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (local_ >= 0) ::close(local_);
    if (remote_ >= 0) ::close(remote_);
}

UdpEchoServer::UdpEchoServer(const std::string &ns) {
    thread_ = std::thread([this, ns] {
        // If the namespace cannot be entered, the thread ends without binding or serving.
        if (!NamespacePair::enter(ns)) return;
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // Port 7 is the standard echo service port.
        address.sin_port = htons(7);
        // Any address, so that it keeps answering when the tunnel interface comes and goes.
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        ready_ = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        char buffer[2048];
        // Each datagram goes straight back to its sender; one longer than 2048 bytes is truncated
        // to that size.
        while (ready_ && !stop_) {
            pollfd waiting{fd, POLLIN, 0};
            if (::poll(&waiting, 1, 50) <= 0) continue;
            sockaddr_in from{};
            socklen_t size = sizeof from;
            const ssize_t got = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &size);
            if (got > 0)
                ::sendto(fd, buffer, static_cast<std::size_t>(got), 0, reinterpret_cast<sockaddr *>(&from), size);
        }
        ::close(fd);
    });
}

UdpEchoServer::~UdpEchoServer() {
    stop_ = true;
    thread_.join();
}

TcpEchoAfterEndServer::TcpEchoAfterEndServer(const std::string &ns) {
    thread_ = std::thread([this, ns] {
        if (!NamespacePair::enter(ns)) return;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(7);
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        ready_ = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 && ::listen(fd, 64) == 0;
        std::vector<std::thread> clients;
        while (ready_ && !stop_) {
            pollfd waiting{fd, POLLIN, 0};
            if (::poll(&waiting, 1, 50) <= 0) continue;
            const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            // Each accepted connection gets its own thread, joined only when the server stops.
            clients.emplace_back([this, client] {
                std::string all;
                char buffer[16384];
                // Bounded by the stop flag: every wait is short.
                for (bool ended = false; !ended && !stop_;) {
                    pollfd readable{client, POLLIN, 0};
                    if (::poll(&readable, 1, 50) <= 0) continue;
                    const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                    if (got <= 0)
                        ended = true;
                    else
                        all.append(buffer, static_cast<std::size_t>(got));
                }
                // Also bounded by the stop flag: a client whose path died never takes the rest.
                for (std::size_t sent = 0; sent < all.size() && !stop_;) {
                    pollfd writable{client, POLLOUT, 0};
                    if (::poll(&writable, 1, 50) <= 0) continue;
                    // MSG_NOSIGNAL stops a closed peer from raising SIGPIPE, and MSG_DONTWAIT
                    // after the poll keeps each send from blocking.
                    const ssize_t n = ::send(client, all.data() + sent, all.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
                    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
                    if (n <= 0) break;
                    sent += static_cast<std::size_t>(n);
                }
                ::close(client);
            });
        }
        // The client threads also watch stop_, so these joins end soon after it is set.
        for (auto &client : clients) client.join();
        ::close(fd);
    });
}

TcpEchoAfterEndServer::~TcpEchoAfterEndServer() {
    stop_ = true;
    thread_.join();
}

Dnsmasq::Dnsmasq(const std::string &ns, const std::string &listenAddress, const std::vector<std::string> &options) {
    // dnsmasq runs in the foreground inside ns with no configuration file, upstream servers, hosts
    // file or pid file. It is bound to listenAddress only and logs to standard error; the caller's
    // options come last.
    std::vector<std::string> argv{kIp,
                                  "netns",
                                  "exec",
                                  ns,
                                  kDnsmasq,
                                  "--keep-in-foreground",
                                  "--conf-file=/dev/null",
                                  "--no-resolv",
                                  "--no-hosts",
                                  "--pid-file=",
                                  "--bind-interfaces",
                                  "--listen-address=" + listenAddress,
                                  "--log-facility=-"};
    argv.insert(argv.end(), options.begin(), options.end());
    process_ = std::make_unique<ChildProcess>(argv);
}

Dnsmasq::~Dnsmasq() {
    // SIGTERM, then up to 5 s of waiting; a child still running is killed when process_ is
    // destroyed with this object.
    process_->signal(SIGTERM);
    process_->wait(5s);
}

namespace {
// The result of inet_pton is not checked, so an address that does not parse leaves sin_addr as
// zero.
sockaddr_in ipv4(const std::string &address, std::uint16_t port) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &target.sin_addr);
    return target;
}
} // namespace

// Connects to port 7 at address, sends message, closes the sending side after the last byte, and
// collects the reply until the peer closes or limit passes. The connect itself blocks and falls
// outside the limit.
std::string tcpEchoRoundTrip(const std::string &address, const std::string &message, std::chrono::seconds limit) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in target = ipv4(address, 7);
    std::string back;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&target), sizeof target) == 0) {
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
        std::size_t sent = 0;
        char buffer[65536];
        for (bool ended = false; !ended && std::chrono::steady_clock::now() < deadline;) {
            // POLLOUT is requested only while bytes remain, so once everything is sent the loop
            // waits on reads alone.
            pollfd waiting{fd, static_cast<short>(POLLIN | (sent < message.size() ? POLLOUT : 0)), 0};
            if (::poll(&waiting, 1, 100) <= 0) continue;
            if (sent < message.size() && (waiting.revents & POLLOUT)) {
                const ssize_t n = ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
                if (n > 0) sent += static_cast<std::size_t>(n);
                // shutdown(SHUT_WR) sends FIN once the whole message is out, which is when an
                // echo-after-end server starts replying.
                if (sent == message.size()) ::shutdown(fd, SHUT_WR);
            }
            // POLLHUP and POLLERR also lead to a recv, so a close or an error ends the loop
            // through recv's result.
            if (waiting.revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
                if (got > 0)
                    back.append(buffer, static_cast<std::size_t>(got));
                else if (got == 0 || (errno != EAGAIN && errno != EINTR))
                    ended = true;
            }
        }
    }
    ::close(fd);
    return back;
}

std::optional<std::string> udpRoundTrip(const std::string &address, std::uint16_t port, const std::string &message) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in target = ipv4(address, port);
    std::optional<std::string> answer;
    // Up to 10 sends, each followed by a 500 ms wait, cover a lost request or reply, about 5 s in
    // all; the first reply ends the loop.
    for (int attempt = 0; attempt < 10 && !answer; ++attempt) {
        ::sendto(fd, message.data(), message.size(), 0, reinterpret_cast<const sockaddr *>(&target), sizeof target);
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, 500) <= 0) continue;
        char buffer[2048];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got > 0) answer = std::string(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return answer;
}

} // namespace burrowd::test
