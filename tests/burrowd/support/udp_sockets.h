#pragma once
// Plain UDP sockets on loopback that tests use to watch and meddle with a device's datagrams.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace burrowd::test {

using Datagram = std::vector<std::uint8_t>;

// Receives whatever a device sends to it.
class UdpCapture {
public:
    // Bound to loopback, or to every address of the namespace (to reach a peer elsewhere).
    explicit UdpCapture(bool everyAddress = false);
    ~UdpCapture();
    std::uint16_t port() const { return port_; }
    std::optional<Datagram> next(std::chrono::milliseconds timeout);
    struct Received {
        Datagram bytes;
        std::uint16_t senderPort;
    };
    std::optional<Received> receive(std::chrono::milliseconds timeout);
    void sendTo(std::uint16_t port, const Datagram &datagram, const std::string &host = "127.0.0.1");

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// Whether nothing listens on a loopback UDP port: a connected socket's datagram there comes back
// refused (the ICMP answer on loopback is immediate). A listener that stays silent reads as false
// once `wait` has passed, so a test that expects the port closed waits only when it is wrong.
bool refusesDatagrams(std::uint16_t port, std::chrono::milliseconds wait = std::chrono::milliseconds(200));

// Sits between a device and its peer on loopback, forwarding both ways and recording every datagram;
// each datagram waits delay before it goes on (a slow path, made in user space).
class UdpRelay {
public:
    explicit UdpRelay(std::uint16_t peerPort, std::chrono::milliseconds delay = std::chrono::milliseconds(0),
                      std::string peerHost = "127.0.0.1");
    ~UdpRelay();
    std::uint16_t port() const { return capture_.port(); }

    struct Recorded {
        bool towardPeer;
        Datagram bytes;
    };
    std::vector<Recorded> recorded();
    void sendToPeer(const Datagram &datagram) { capture_.sendTo(peerPort_, datagram, peerHost_); }

private:
    const std::string peerHost_;
    UdpCapture capture_;
    const std::uint16_t peerPort_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Recorded> recorded_;
    std::thread thread_;
};

} // namespace burrowd::test
