#pragma once
// Our AmneziaWG device: WireGuard's protocol over one UDP socket on the host network, with the
// AmneziaWG disguise, carrying the packets of a PacketDevice.

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "awg/allowed_ips.h"
#include "awg/cookie.h"
#include "awg/datagram_transport.h"
#include "awg/logger.h"
#include "awg/noise.h"
#include "awg/obfuscation.h"
#include "awg/packet_device.h"
#include "awg/peer.h"
#include "awg/settings.h"
#include "awg/time_source.h"
#include "support/result.h"

namespace burrowd::awg {

// The protocol's timing constants; tests shorten them.
struct Timings {
    Clock::duration rekeyAfterTime = std::chrono::seconds(120);
    Clock::duration rejectAfterTime = std::chrono::seconds(180);
    Clock::duration rekeyAttemptTime = std::chrono::seconds(90);
    Clock::duration rekeyTimeout = std::chrono::seconds(5);
    Clock::duration keepaliveTimeout = std::chrono::seconds(10);
    Clock::duration maxJitter = std::chrono::milliseconds(334);
    std::uint64_t rekeyAfterMessages = std::uint64_t{1} << 60;
    std::uint64_t rejectAfterMessages = ~std::uint64_t{0} - (std::uint64_t{1} << 13);
};

struct DeviceOptions {
    Timings timings;
    // Absent: the steady clock on the device's loop.
    std::shared_ptr<TimeSource> time;
    // More handshake messages than this within a second and the device asks for cookies.
    unsigned handshakesPerSecondUnderLoad = 128;
    // A bound UDP socket handed over (the system-wide mode's daemon makes and marks it): the device
    // takes it instead of opening its own, closes it with itself, and ignores ListenPort.
    std::optional<asio::ip::udp::socket::native_handle_type> socket;
};

struct PeerStatus {
    std::optional<asio::ip::udp::endpoint> endpoint;
    bool hasSession = false;
    std::uint64_t handshakesCompleted = 0;
    std::uint64_t initiationsSent = 0;
    std::uint64_t txBytes = 0;
    std::uint64_t rxBytes = 0;
    std::vector<Prefix> allowedIps;
};

class Device : public std::enable_shared_from_this<Device> {
public:
    // The public operations may be called from any thread while io runs; they execute on its loop.
    static std::shared_ptr<Device> create(asio::io_context &io, std::shared_ptr<PacketDevice> packets, Logger logger,
                                          DeviceOptions options = {});
    ~Device();

    // Applies a whole "set" text, or nothing of it.
    Status configure(std::string_view text);
    Status up();
    // Stops, releases the UDP socket and closes the packet device. Idempotent.
    void close();

    // One datagram as if it had arrived from the network at from; the fuzz targets drive the receive path with it.
    void receiveDatagram(std::span<const std::uint8_t> datagram, const asio::ip::udp::endpoint &from);

    std::optional<PeerStatus> peerStatus(const Key &publicKey);
    // Starts a handshake with every peer that has no session, as a first outgoing packet would.
    void startHandshakes();
    // Handshakes completed with any peer since the device was made.
    std::uint64_t handshakesCompleted();
    std::uint16_t listenPort();

private:
    Device(asio::io_context &io, std::shared_ptr<PacketDevice> packets, Logger logger, DeviceOptions options);
    template <typename F>
    auto onLoop(F &&f);

    using PeerPtr = std::shared_ptr<Peer>;
    struct IndexEntry {
        Peer *peer;
        Keypair *keypair; // null while the index names a handshake
    };

    Status applyLocked(DeviceSettings &&settings);
    Status openSocket();
    void removePeer(const Key &publicKey);
    void clearSessions(Peer &peer);
    void dropKeypair(std::unique_ptr<Keypair> &keypair);
    std::uint32_t newIndex(Peer *peer, Keypair *keypair);
    void forgetHandshakeIndex(Peer &peer);

    void readOutgoing();
    void routeOutgoing(std::span<const std::uint8_t> packet);
    void handleDatagram(std::span<std::uint8_t> datagram, const asio::ip::udp::endpoint &from);
    void handleInitiation(std::span<std::uint8_t> message, const asio::ip::udp::endpoint &from);
    void handleResponse(std::span<std::uint8_t> message, const asio::ip::udp::endpoint &from);
    void handleCookieReply(std::span<std::uint8_t> message);
    void handleTransport(std::span<std::uint8_t> message, const asio::ip::udp::endpoint &from);
    bool underLoad();
    bool admitHandshakeMessage(std::span<std::uint8_t> message, std::uint32_t senderIndex,
                               const asio::ip::udp::endpoint &from);

    void sendInitiation(Peer &peer, bool isRetry);
    void sendStaged(Peer &peer);
    void sendTransport(Peer &peer, std::optional<std::span<const std::uint8_t>> fresh);
    // Seals one packet (empty: a keepalive) into a transport message and sends it; true for data.
    bool sealAndSend(Peer &peer, Keypair &keypair, std::span<const std::uint8_t> packet);
    void sendKeepalive(Peer &peer);
    void sendMessage(MessageType type, std::span<std::uint8_t> message, const asio::ip::udp::endpoint &to);
    void sendDatagram(std::span<const std::uint8_t> datagram, const asio::ip::udp::endpoint &to);
    void stage(Peer &peer, std::vector<std::uint8_t> packet);

    // The protocol's timer events.
    void onDataSent(Peer &peer);
    void onDataReceived(Peer &peer);
    void onAuthenticatedSent(Peer &peer);
    void onAuthenticatedReceived(Peer &peer);
    void onAuthenticatedTraversal(Peer &peer);
    void onHandshakeInitiated(Peer &peer);
    void onHandshakeComplete(Peer &peer);
    void onSessionDerived(Peer &peer);
    void arm(PeerTimer &timer, Peer &peer, Clock::duration after, void (Device::*expired)(Peer &));
    Clock::duration jitter() const;
    void retransmitExpired(Peer &peer);
    void keepaliveExpired(Peer &peer);
    void newHandshakeExpired(Peer &peer);
    void zeroKeysExpired(Peer &peer);
    void persistentKeepaliveExpired(Peer &peer);

    std::string peerName(const Peer &peer) const;
    void logError(const std::string &message);

    asio::io_context &io_;
    std::shared_ptr<PacketDevice> packets_;
    Logger logger_;
    DeviceOptions options_;
    std::shared_ptr<TimeSource> time_;
    int mtu_;

    Identity identity_;
    bool hasPrivateKey_ = false;
    CookieChecker cookieChecker_;
    Obfuscation obfuscation_;
    std::uint16_t listenPort_ = 0;
    std::map<Key, PeerPtr> peers_;
    AllowedIps allowedIps_;
    std::unordered_map<std::uint32_t, IndexEntry> indexes_;

    // For datagrams handed in by receiveDatagram.
    std::vector<std::uint8_t> receiveBuffer_;
    std::vector<std::uint8_t> plainBuffer_;
    bool up_ = false;
    bool packetsUp_ = false;
    bool readingPackets_ = false;
    bool closed_ = false;

    Clock::time_point loadSecond_{};
    unsigned loadCount_ = 0;
    std::string lastLogged_;
    Clock::time_point lastLoggedAt_{};
    // Last, so that it goes before what its callbacks use.
    DatagramTransport transport_;
};

} // namespace burrowd::awg
