/*
 * Blocking IPv4 UDP helpers for tests: UdpCapture owns one socket on a system-chosen port and
 * receives with a poll timeout, refusesDatagrams probes a loopback port for a refusal, and
 * UdpRelay runs a background thread that forwards between a device and its peer through one
 * capture socket while recording every datagram. The relay learns the device's port from the first
 * datagram that does not come from the peer's port, so anything the peer sends before that is
 * recorded but not passed on.
 */
#include "support/udp_sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace burrowd::test {

UdpCapture::UdpCapture(bool everyAddress) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // sin_port stays zero from the value-initialisation, so bind picks a free port.
    address.sin_addr.s_addr = htonl(everyAddress ? INADDR_ANY : INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // getsockname is needed because only it reveals which port bind was given; a failed socket()
    // short-circuits before bind.
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &size) != 0)
        throw std::runtime_error("capture socket");
    port_ = ntohs(address.sin_port);
}

UdpCapture::~UdpCapture() { ::close(fd_); }

std::optional<Datagram> UdpCapture::next(std::chrono::milliseconds timeout) {
    auto received = receive(timeout);
    if (!received) return std::nullopt;
    return std::move(received->bytes);
}

std::optional<UdpCapture::Received> UdpCapture::receive(std::chrono::milliseconds timeout) {
    pollfd waiting{fd_, POLLIN, 0};
    // Zero (timeout) and negative (error) from poll both yield nullopt.
    if (::poll(&waiting, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
    // 65536 bytes holds any UDP datagram, so none is cut; the vector is then shrunk to the
    // received size.
    Datagram datagram(65536);
    sockaddr_in from{};
    socklen_t size = sizeof from;
    const ssize_t got =
        ::recvfrom(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr *>(&from), &size);
    if (got < 0) return std::nullopt;
    datagram.resize(static_cast<std::size_t>(got));
    return Received{std::move(datagram), ntohs(from.sin_port)};
}

void UdpCapture::sendTo(std::uint16_t port, const Datagram &datagram, const std::string &host) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    address.sin_port = htons(port);
    ::sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr *>(&address), sizeof address);
}

bool refusesDatagrams(std::uint16_t port, std::chrono::milliseconds wait) {
    // A connected socket is used because only then does the loopback ICMP refusal come back as
    // ECONNREFUSED on a later recv.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    bool refused = false;
    const std::uint8_t probe = 0;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 && ::send(fd, &probe, 1, 0) == 1) {
        pollfd waiting{fd, POLLIN, 0};
        // The pending refusal makes the socket readable; a real answer, a timeout or any other
        // error leaves refused false.
        if (::poll(&waiting, 1, static_cast<int>(wait.count())) == 1) {
            std::uint8_t answer[64];
            refused = ::recv(fd, answer, sizeof answer, 0) < 0 && errno == ECONNREFUSED;
        }
    }
    ::close(fd);
    return refused;
}

UdpRelay::UdpRelay(std::uint16_t peerPort, std::chrono::milliseconds delay, std::string peerHost)
    : peerHost_(std::move(peerHost)), capture_(peerHost_ != "127.0.0.1"), peerPort_(peerPort) {
    thread_ = std::thread([this, delay] {
        std::optional<std::uint16_t> devicePort;
        while (!stop_) {
            // Short waits keep the stop flag responsive.
            auto received = capture_.receive(std::chrono::milliseconds(20));
            if (!received) continue;
            // Any sender but the peer's port counts as the device: with peer 51820, a datagram
            // from 40000 goes to 51820 and 40000 is remembered for the answers.
            const bool towardPeer = received->senderPort != peerPort_;
            if (towardPeer) devicePort = received->senderPort;
            {
                std::lock_guard lock(mutex_);
                recorded_.push_back({towardPeer, received->bytes});
            }
            // One datagram at a time: enough for a handshake, which is all the delayed relays carry.
            if (delay.count() > 0) std::this_thread::sleep_for(delay);
            if (towardPeer)
                capture_.sendTo(peerPort_, received->bytes, peerHost_);
            else if (devicePort)
                capture_.sendTo(*devicePort, received->bytes);
        }
    });
}

UdpRelay::~UdpRelay() {
    // The thread checks stop_ after each receive of at most 20 ms, so join returns shortly after.
    stop_ = true;
    thread_.join();
}

std::vector<UdpRelay::Recorded> UdpRelay::recorded() {
    std::lock_guard lock(mutex_);
    return recorded_;
}

} // namespace burrowd::test
