#pragma once
// Network namespaces for end-to-end tests: a client and a server namespace joined by a veth pair,
// and Debian's wireguard-go running as the server. Everything is named after the test's pid and
// removed again by the destructors.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"

namespace burrowd::test {

// Why the end-to-end tests cannot run here, or empty when they can.
std::optional<std::string> e2eUnavailable();
// Under CI (CI=true) a prerequisite that is missing fails the end-to-end tests instead of skipping them.
bool e2eRequired();

// Runs a command to its end (bounded); returns its exit status.
int run(const std::vector<std::string> &argv);
// Runs a command to its end (bounded); throws, naming it, unless it succeeded.
void mustRun(const std::vector<std::string> &argv);

class NamespacePair {
public:
    static constexpr const char *kClientAddress = "192.168.77.1";
    static constexpr const char *kServerAddress = "192.168.77.2";

    // Throws when a step of the set-up fails, leaving nothing behind.
    NamespacePair();
    ~NamespacePair();
    const std::string &client() const { return client_; }
    const std::string &server() const { return server_; }
    // Moves the calling thread into a namespace; sockets it opens afterwards live there.
    static bool enter(const std::string &name);

private:
    void remove();
    std::string client_;
    std::string server_;
};

// A TUN device (IFF_TUN | IFF_NO_PI) made inside a namespace: its descriptor (close-on-exec), or -1.
// It goes away when its last descriptor closes.
int openTunIn(const std::string &ns, const std::string &name);
// A socket of the given family and type made inside a namespace (close-on-exec), or -1; a dual-stack
// one for AF_INET6.
int openSocketIn(const std::string &ns, int family, int type);

// wireguard-go in the server namespace with tunnel address 10.9.0.1/24.
class WireguardGoServer {
public:
    WireguardGoServer(const NamespacePair &namespaces, std::string interface);
    ~WireguardGoServer();
    // Starts the process and applies the configuration; false with a reason in error().
    bool start(const std::string &setLines);
    void stop();
    // The device's answer to a "get=1" request.
    std::string get();
    const std::string &error() const { return error_; }

private:
    std::string uapi(const std::string &request);
    const NamespacePair &namespaces_;
    const std::string interface_;
    std::unique_ptr<ChildProcess> process_;
    std::string error_;
};

// A UDP echo server on port 7 inside the server namespace.
class UdpEchoServer {
public:
    explicit UdpEchoServer(const std::string &ns);
    ~UdpEchoServer();
    bool ready() const { return ready_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> ready_{false};
    std::thread thread_;
};

// A TCP server on port 7 inside the server namespace that reads until the client half-closes and then
// sends back everything it got.
class TcpEchoAfterEndServer {
public:
    explicit TcpEchoAfterEndServer(const std::string &ns);
    ~TcpEchoAfterEndServer();
    bool ready() const { return ready_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> ready_{false};
    std::thread thread_;
};

// Clients of the echoes above, from the calling thread's namespace; every wait is bounded.
// Everything sent to the TCP echo, read back after the half-close.
std::string tcpEchoRoundTrip(const std::string &address, const std::string &message, std::chrono::seconds limit);
// One datagram's answer; the first may wait for a handshake, so it is sent up to ten times.
std::optional<std::string> udpRoundTrip(const std::string &address, std::uint16_t port, const std::string &message);

// A UDP port on this namespace's loopback whose datagrams go on from inside the client namespace to a
// server-namespace address, and the answers back to the last sender: wireguard-go's port for a program
// that cannot join a namespace (burrowd.exe: Wine's own server makes its sockets).
class UdpForwarder {
public:
    UdpForwarder(const std::string &clientNamespace, const std::string &toAddress, std::uint16_t toPort);
    ~UdpForwarder();
    bool ready() const { return ready_; }
    std::uint16_t port() const { return port_; }

private:
    std::atomic<bool> stop_{false};
    bool ready_ = false;
    std::uint16_t port_ = 0;
    int local_ = -1;
    int remote_ = -1;
    std::thread thread_;
};

// dnsmasq inside the server namespace, on listenAddress only, with its own settings and no system
// files; records are dnsmasq's --host-record and --cname values.
class Dnsmasq {
public:
    Dnsmasq(const std::string &ns, const std::string &listenAddress, const std::vector<std::string> &options);
    ~Dnsmasq();

private:
    std::unique_ptr<ChildProcess> process_;
};

} // namespace burrowd::test
