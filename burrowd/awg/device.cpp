/*
 * Runs the tunnel device on one asio loop. Packets read from the packet device are routed by
 * destination to a peer and sealed into transport messages, while datagrams from the transport are
 * classified, checked, and then either complete handshakes or are opened and written back to the
 * packet device. Public methods move onto the loop through onLoop; the rest runs there and shares
 * peers_, indexes_ and allowedIps_ with no lock of their own. indexes_ maps each local index to
 * its peer and, once a session exists, its keypair, so handshake entries carry a null keypair.
 * Per-peer timers drive keepalives, retransmission, rekeying and key zeroing, holding only weak
 * references.
 */
#include "awg/device.h"

#include "support/on_loop.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <future>

#include "support/ip.h"

namespace burrowd::awg {
namespace {

// Per-peer cap on packets waiting for a session or an endpoint; stage drops the oldest when it is
// reached.
constexpr std::size_t kMaxStaged = 1024;
constexpr auto kInitiationRate = std::chrono::milliseconds(20); // at most 50 accepted per second per peer
// Window in which logError suppresses a repeat of the message it last logged.
constexpr auto kLogRepeatQuiet = std::chrono::seconds(10);

std::string base64(const Key &key) {
    // The size macro counts the terminating NUL, so the returned string is the plain encoding of
    // all 32 bytes.
    char text[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(text, sizeof text, key.data(), key.size(), sodium_base64_VARIANT_ORIGINAL);
    return text;
}

// The source address bytes that a cookie is bound to.
std::vector<std::uint8_t> sourceBytes(const asio::ip::udp::endpoint &from) {
    std::vector<std::uint8_t> out;
    const auto address = unmapped(from.address());
    if (address.is_v4()) {
        const auto bytes = address.to_v4().to_bytes();
        out.assign(bytes.begin(), bytes.end());
    } else {
        const auto bytes = address.to_v6().to_bytes();
        out.assign(bytes.begin(), bytes.end());
    }
    out.push_back(static_cast<std::uint8_t>(from.port() >> 8));
    out.push_back(static_cast<std::uint8_t>(from.port()));
    return out;
}

// The address at these offsets of an IPv4 or IPv6 header.
std::optional<asio::ip::address> addressAt(std::span<const std::uint8_t> packet, std::size_t v4Offset,
                                           std::size_t v6Offset) {
    // Only the version nibble is read before the length check, so a short packet of either version
    // yields nothing rather than a read past its end.
    if (packet.empty()) return std::nullopt;
    if (packet[0] >> 4 == 4 && packet.size() >= 20) {
        asio::ip::address_v4::bytes_type bytes;
        std::copy_n(packet.data() + v4Offset, 4, bytes.begin());
        return asio::ip::address_v4(bytes);
    }
    if (packet[0] >> 4 == 6 && packet.size() >= 40) {
        asio::ip::address_v6::bytes_type bytes;
        std::copy_n(packet.data() + v6Offset, 16, bytes.begin());
        return asio::ip::address_v6(bytes);
    }
    return std::nullopt;
}

// Source sits at byte 12 of an IPv4 header and byte 8 of an IPv6 one; destination at 16 and 24.
std::optional<asio::ip::address> sourceOf(std::span<const std::uint8_t> packet) { return addressAt(packet, 12, 8); }
std::optional<asio::ip::address> destinationOf(std::span<const std::uint8_t> packet) {
    return addressAt(packet, 16, 24);
}

// The length the IP header claims, if it fits in what arrived.
std::optional<std::size_t> ipLength(std::span<const std::uint8_t> packet) {
    std::size_t length;
    // Only called after sourceOf has accepted the packet, so the version is 4 or 6 and the header
    // bytes read here exist. IPv4 total length includes the header, while IPv6 payload length does
    // not, hence the added 40. Example: an IPv6 payload length of 60 in a 112-byte plaintext gives
    // 100, trimming 12 bytes of padding.
    if (packet[0] >> 4 == 4)
        length = std::size_t{packet[2]} << 8 | packet[3];
    else
        length = (std::size_t{packet[4]} << 8 | packet[5]) + 40;
    if (length > packet.size()) return std::nullopt;
    return length;
}

} // namespace

// Construction goes through here so the device lives in a shared_ptr before anything captures it:
// the transport and packet-device callbacks hold only weak references, and an event arriving after
// the device is gone does nothing. Reading packets starts only on an up event or in up.
std::shared_ptr<Device> Device::create(asio::io_context &io, std::shared_ptr<PacketDevice> packets, Logger logger,
                                       DeviceOptions options) {
    std::shared_ptr<Device> device(new Device(io, std::move(packets), std::move(logger), std::move(options)));
    std::weak_ptr<Device> weak = device;
    device->transport_.setOwner(weak);
    device->packets_->events([weak](PacketDeviceEvent event) {
        if (auto self = weak.lock()) {
            self->packetsUp_ = event == PacketDeviceEvent::up;
            if (self->packetsUp_) self->readOutgoing();
        }
    });
    return device;
}

Device::Device(asio::io_context &io, std::shared_ptr<PacketDevice> packets, Logger logger, DeviceOptions options)
    : io_(io), packets_(std::move(packets)), logger_(std::move(logger)), options_(std::move(options)),
      time_(options_.time ? options_.time : steadyTime(io)), mtu_(packets_->mtu()), receiveBuffer_(kMaxDatagram),
      plainBuffer_(kMaxDatagram), transport_(
                                      io,
                                      [this](std::span<std::uint8_t> datagram, const asio::ip::udp::endpoint &from) {
                                          handleDatagram(datagram, from);
                                      },
                                      [this](const std::string &message) { logError(message); }) {
    // The packet path handles one packet per read.
    if (packets_->batchSize() != 1) throw std::invalid_argument("packet device batch size must be 1");
}

// Sends what is still batched for this turn of the loop rather than dropping it with the device.
Device::~Device() { transport_.flush(); }

template <typename F>
auto Device::onLoop(F &&f) {
    return burrowd::onLoop(io_, std::forward<F>(f));
}

Status Device::configure(std::string_view text) {
    return onLoop([&]() -> Status {
        if (closed_) return Error{"устройство закрыто"};
        auto settings = parseSettings(text, obfuscation_);
        if (!settings) return settings.error();
        // A failed check returns before applyLocked, so nothing from this text is applied.
        if (Status valid = settings->obfuscation.validate(mtu_); !valid) return valid;
        return applyLocked(std::move(*settings));
    });
}

Status Device::applyLocked(DeviceSettings &&settings) {
    obfuscation_ = std::move(settings.obfuscation);
    if (settings.privateKey) {
        const bool clearing = sodium_is_zero(settings.privateKey->data(), 32);
        const Key newPublic = clearing ? Key{} : publicKey(*settings.privateKey);
        // Only a changed key, or the first one, recomputes every peer's static shared secret and
        // drops all sessions and handshakes derived from the old identity; sending the same key
        // again keeps them.
        if (!hasPrivateKey_ || identity_.privateKey != *settings.privateKey) {
            identity_ = {*settings.privateKey, newPublic};
            hasPrivateKey_ = !clearing;
            cookieChecker_.setPublicKey(newPublic);
            removePeer(newPublic); // a peer with our own key could only talk to itself
            for (auto &[key, peer] : peers_) {
                peer->keys.staticShared =
                    hasPrivateKey_ ? dh(identity_.privateKey, identity_.publicKey, key) : std::nullopt;
                clearSessions(*peer);
            }
        }
    }
    if (settings.replacePeers) {
        while (!peers_.empty()) removePeer(peers_.begin()->first);
    }
    for (PeerSettings &change : settings.peers) {
        if (change.remove) {
            removePeer(change.publicKey);
            continue;
        }
        auto found = peers_.find(change.publicKey);
        if (found == peers_.end()) {
            // updateOnly never creates a peer, and our own public key is never added as a peer.
            if (change.updateOnly || (hasPrivateKey_ && change.publicKey == identity_.publicKey)) continue;
            auto peer = std::make_shared<Peer>(*time_);
            peer->keys.remoteStatic = change.publicKey;
            if (hasPrivateKey_)
                peer->keys.staticShared = dh(identity_.privateKey, identity_.publicKey, change.publicKey);
            peer->cookies.setPeerKey(change.publicKey);
            found = peers_.emplace(change.publicKey, std::move(peer)).first;
        }
        Peer &peer = *found->second;
        if (change.presharedKey) peer.keys.presharedKey = *change.presharedKey;
        if (change.endpoint) peer.endpoint = *change.endpoint;
        // With replaceAllowedIps the peer's prefixes are cleared before the listed ones go in;
        // without it the listed prefixes are added to what it already had.
        if (change.replaceAllowedIps) allowedIps_.removePeer(&peer);
        for (const Prefix &prefix : change.allowedIps) allowedIps_.insert(prefix, &peer);
        if (change.persistentKeepalive) {
            // An immediate keepalive goes out only when the interval goes from 0 to positive while
            // up; changing an existing interval takes effect when the next authenticated message
            // re-arms the timer.
            const bool started = peer.persistentKeepaliveInterval == 0 && *change.persistentKeepalive > 0;
            peer.persistentKeepaliveInterval = *change.persistentKeepalive;
            if (started && up_) sendKeepalive(peer);
        }
    }
    // A handed socket's port is never changed here; with a socket of our own the new port is
    // opened at once only when up, otherwise at the next up.
    if (settings.listenPort && *settings.listenPort != listenPort_ && !options_.socket) {
        listenPort_ = *settings.listenPort;
        if (up_) return openSocket();
    }
    return {};
}

Status Device::up() {
    return onLoop([&]() -> Status {
        if (closed_) return Error{"устройство закрыто"};
        if (up_) return {};
        // The socket opens before up_ is set, so a failure leaves the device down and up can be
        // called again.
        if (Status opened = openSocket(); !opened) return opened;
        up_ = true;
        readOutgoing();
        // Peers with a persistent keepalive announce themselves at once, which starts a handshake
        // when they have no session.
        for (auto &[key, peer] : peers_) {
            if (peer->persistentKeepaliveInterval > 0) sendKeepalive(*peer);
        }
        return {};
    });
}

Status Device::openSocket() {
    // With a handed socket a later up finds it still open and reuses it rather than adopting the
    // handle twice.
    if (options_.socket) return transport_.isOpen() ? Status{} : transport_.adopt(*options_.socket);
    return transport_.open(listenPort_);
}

void Device::close() {
    onLoop([&] {
        if (closed_) return;
        closed_ = true;
        up_ = false;
        while (!peers_.empty()) removePeer(peers_.begin()->first);
        transport_.close();
        packets_->close();
    });
}

void Device::receiveDatagram(std::span<const std::uint8_t> datagram, const asio::ip::udp::endpoint &from) {
    onLoop([&] {
        // The datagram is copied into the device's own buffer because handleDatagram takes a
        // writable span; one longer than kMaxDatagram is dropped.
        if (closed_ || datagram.size() > receiveBuffer_.size()) return;
        std::copy(datagram.begin(), datagram.end(), receiveBuffer_.begin());
        handleDatagram({receiveBuffer_.data(), datagram.size()}, from);
    });
}

std::optional<PeerStatus> Device::peerStatus(const Key &publicKey) {
    return onLoop([&]() -> std::optional<PeerStatus> {
        const auto found = peers_.find(publicKey);
        if (found == peers_.end()) return std::nullopt;
        const Peer &peer = *found->second;
        return PeerStatus{
            peer.endpoint, peer.current != nullptr,      peer.handshakesCompleted, peer.initiationsSent, peer.txBytes,
            peer.rxBytes,  allowedIps_.prefixesOf(&peer)};
    });
}

void Device::startHandshakes() {
    onLoop([&] {
        if (!up_) return;
        for (auto &[key, peer] : peers_)
            if (peer->current == nullptr) sendInitiation(*peer, false);
    });
}

std::uint64_t Device::handshakesCompleted() {
    return onLoop([&] {
        std::uint64_t total = 0;
        for (const auto &[key, peer] : peers_) total += peer->handshakesCompleted;
        return total;
    });
}

std::uint16_t Device::listenPort() {
    // Reports the bound port when a socket is open, which is the one the OS picked if listenPort_
    // is 0; otherwise the configured one.
    return onLoop([&]() -> std::uint16_t { return transport_.localPort().value_or(listenPort_); });
}

void Device::removePeer(const Key &publicKey) {
    const auto found = peers_.find(publicKey);
    if (found == peers_.end()) return;
    Peer &peer = *found->second;
    // Order matters: sessions and their index entries go first, then the timers, then the
    // allowedIps_ entries, which hold a raw pointer to the peer, and only then the peer itself.
    clearSessions(peer);
    for (PeerTimer *timer : {&peer.retransmitHandshake, &peer.sendKeepalive, &peer.newHandshake, &peer.zeroKeyMaterial,
                             &peer.persistentKeepalive})
        timer->stop();
    allowedIps_.removePeer(&peer);
    peers_.erase(found);
}

void Device::clearSessions(Peer &peer) {
    forgetHandshakeIndex(peer);
    peer.handshake.clear();
    dropKeypair(peer.previous);
    dropKeypair(peer.current);
    dropKeypair(peer.next);
}

void Device::dropKeypair(std::unique_ptr<Keypair> &keypair) {
    if (!keypair) return;
    // The index entry goes with the keypair, so no incoming message can reach a freed keypair
    // through indexes_.
    indexes_.erase(keypair->localIndex);
    keypair.reset();
}

void Device::forgetHandshakeIndex(Peer &peer) {
    if (peer.handshake.state == Handshake::State::none) return;
    const auto found = indexes_.find(peer.handshake.localIndex);
    // Only an entry still without a keypair is erased: once a handshake index has been handed to a
    // keypair, that keypair owns it and dropKeypair removes it.
    if (found != indexes_.end() && found->second.keypair == nullptr) indexes_.erase(found);
}

std::uint32_t Device::newIndex(Peer *peer, Keypair *keypair) {
    while (true) {
        std::uint32_t index;
        randomBytes({reinterpret_cast<std::uint8_t *>(&index), sizeof index});
        // Random 32-bit indexes are drawn until one is free; emplace leaves an existing entry
        // untouched, so a collision just draws again.
        if (indexes_.emplace(index, IndexEntry{peer, keypair}).second) return index;
    }
}

// --- Packets from the inner side ---------------------------------------------------------------

void Device::readOutgoing() {
    // readingPackets_ keeps at most one read outstanding; reading also needs the device up and
    // open and the packet device up.
    if (!up_ || !packetsUp_ || readingPackets_ || closed_) return;
    readingPackets_ = true;
    std::weak_ptr<Device> weak = weak_from_this();
    packets_->read([weak](std::error_code ec, std::span<const std::uint8_t> packet) {
        const auto self = weak.lock();
        if (!self) return;
        self->readingPackets_ = false;
        // After an error no new read is issued here; a later up event from the packet device
        // restarts reading through the handler set in create.
        if (ec) {
            if (!self->closed_) self->logError("чтение пакета: " + ec.message());
            return;
        }
        self->routeOutgoing(packet);
        // Routing finishes before the next read is issued, so packets are handled one at a time in
        // arrival order.
        self->readOutgoing();
    });
}

void Device::routeOutgoing(std::span<const std::uint8_t> packet) {
    const auto destination = destinationOf(packet);
    // Packets without a parseable destination, or whose destination no peer owns, are dropped
    // silently.
    if (!destination) return;
    Peer *peer = allowedIps_.lookup(*destination);
    if (peer == nullptr) return;
    sendTransport(*peer, packet);
}

void Device::stage(Peer &peer, std::vector<std::uint8_t> packet) {
    // Example: with 1024 packets waiting, a 1025th pushes out the oldest.
    if (peer.staged.size() == kMaxStaged) peer.staged.pop_front();
    peer.staged.push_back(std::move(packet));
}

void Device::sendKeepalive(Peer &peer) {
    // An empty packet is staged only when nothing else waits, since staged data already gives the
    // peer an authenticated message.
    if (peer.staged.empty()) stage(peer, {});
    sendStaged(peer);
}

void Device::sendStaged(Peer &peer) { sendTransport(peer, std::nullopt); }

// What is staged goes first, then `fresh`: a packet straight from the stack is sealed where it
// lies, and copied to the stage only when it has to wait for a session or an endpoint.
void Device::sendTransport(Peer &peer, std::optional<std::span<const std::uint8_t>> fresh) {
    const Timings &t = options_.timings;
    Keypair *keypair = peer.current.get();
    // No session, or one past its message or age limit: the packet waits and a handshake is
    // requested, which sendInitiation may still rate-limit.
    if (keypair == nullptr || keypair->sendCounter >= t.rejectAfterMessages ||
        time_->now() - keypair->created >= t.rejectAfterTime) {
        if (fresh) stage(peer, {fresh->begin(), fresh->end()});
        sendInitiation(peer, false);
        return;
    }
    // A usable session but nowhere to send: the packet waits for an endpoint or socket without
    // starting a handshake.
    if (!peer.endpoint || !transport_.isOpen()) {
        if (fresh) stage(peer, {fresh->begin(), fresh->end()});
        return;
    }
    bool sentData = false;
    while (!peer.staged.empty()) {
        // Staged packets are taken from the front one by one, so they go out oldest first and none
        // stays queued after it is sent.
        const std::vector<std::uint8_t> packet = std::move(peer.staged.front());
        peer.staged.pop_front();
        // sentData is set only by non-empty packets, so a keepalive alone does not arm the
        // new-handshake timer.
        sentData = sealAndSend(peer, *keypair, packet) || sentData;
    }
    if (fresh) sentData = sealAndSend(peer, *keypair, *fresh) || sentData;
    onAuthenticatedTraversal(peer);
    onAuthenticatedSent(peer);
    if (sentData) onDataSent(peer);
    // Only the side that initiated this session rekeys here once its soft message or age limit is
    // passed; the packets above were still sent under the old keys.
    if (keypair->initiator &&
        (keypair->sendCounter > t.rekeyAfterMessages || time_->now() - keypair->created > t.rekeyAfterTime))
        sendInitiation(peer, false);
}

bool Device::sealAndSend(Peer &peer, Keypair &keypair, std::span<const std::uint8_t> packet) {
    // Padded to a multiple of 16 within the MTU, so sizes say less about the contents.
    std::size_t padded = (packet.size() + 15) / 16 * 16;
    // Example with MTU 1420: a 100-byte packet pads to 112; 1419 bytes would pad to 1424 but are
    // capped at 1420; a 1500-byte packet already exceeds the MTU and stays at 1500, never
    // shrinking.
    padded = std::max(packet.size(), std::min(padded, static_cast<std::size_t>(mtu_)));
    const std::size_t pad = obfuscation_.paddingOf(MessageType::transport);
    const std::size_t size = pad + transport::data + padded + kTagSize;
    // Nothing is reserved and the counter is not consumed, and the packet counts as unsent.
    if (size > kMaxDatagram) return false; // no datagram can carry it
    const std::span<std::uint8_t> out = transport_.outgoingSpace(size);
    // The leading padding is random bytes, not zeros.
    randomBytes(out.first(pad));
    std::uint8_t *message = out.data() + pad;
    writeLe32(message, obfuscation_.pickHeader(MessageType::transport));
    writeLe32(message + transport::receiver, keypair.remoteIndex);
    writeLe64(message + transport::counter, keypair.sendCounter);
    std::uint8_t *data = message + transport::data;
    if (!packet.empty()) std::memcpy(data, packet.data(), packet.size());
    std::memset(data + packet.size(), 0, padded - packet.size());
    keypair.send.seal(keypair.sendCounter, {data, padded}, data); // in place
    // The counter advances only after sealing with its old value, so each nonce under this key is
    // used once.
    ++keypair.sendCounter;
    transport_.sendWritten(size, *peer.endpoint);
    peer.txBytes += size;
    // True only for a data packet; an empty keepalive returns false.
    return !packet.empty();
}

// --- Handshake sending -------------------------------------------------------------------------

void Device::sendInitiation(Peer &peer, bool isRetry) {
    // A fresh request resets the attempt count; only retransmitExpired passes true to keep it.
    if (!isRetry) peer.handshakeAttempts = 0;
    const auto now = time_->now();
    // At most one initiation per rekeyTimeout per peer. The limit is checked before the key,
    // endpoint and socket checks, and lastInitiationSent is set before building the message, so a
    // failed creation still counts toward it.
    if (peer.lastInitiationSent && now - *peer.lastInitiationSent < options_.timings.rekeyTimeout) return;
    if (!hasPrivateKey_ || !peer.endpoint || !transport_.isOpen()) return;
    peer.lastInitiationSent = now;

    // The previous handshake's index is released before a new one is taken, so a response to the
    // old initiation no longer finds a handshake entry.
    forgetHandshakeIndex(peer);
    std::array<std::uint8_t, kInitiationSize> message{};
    // Registered with a null keypair, which marks it as a handshake index for handleResponse.
    const std::uint32_t index = newIndex(&peer, nullptr);
    if (!createInitiation(identity_, peer.keys, peer.handshake, index, message)) {
        indexes_.erase(index);
        return;
    }
    writeLe32(message.data(), obfuscation_.pickHeader(MessageType::initiation));
    peer.cookies.addMacs(message);
    // Prelude datagrams are queued before the initiation to the same endpoint, and the send batch
    // keeps that order.
    for (const auto &datagram : obfuscation_.preludeDatagrams()) sendDatagram(datagram, *peer.endpoint);
    sendMessage(MessageType::initiation, message, *peer.endpoint);
    ++peer.initiationsSent;
    onAuthenticatedTraversal(peer);
    onAuthenticatedSent(peer);
    onHandshakeInitiated(peer);
}

void Device::sendMessage(MessageType type, std::span<std::uint8_t> message, const asio::ip::udp::endpoint &to) {
    const std::size_t pad = obfuscation_.paddingOf(type);
    // The padding is random bytes placed before the message in the same datagram.
    const std::span<std::uint8_t> out = transport_.outgoingSpace(pad + message.size());
    randomBytes(out.first(pad));
    std::memcpy(out.data() + pad, message.data(), message.size());
    transport_.sendWritten(out.size(), to);
}

void Device::sendDatagram(std::span<const std::uint8_t> datagram, const asio::ip::udp::endpoint &to) {
    const std::span<std::uint8_t> out = transport_.outgoingSpace(datagram.size());
    std::memcpy(out.data(), datagram.data(), datagram.size());
    transport_.sendWritten(out.size(), to);
}

// --- Datagrams from the network ----------------------------------------------------------------

void Device::handleDatagram(std::span<std::uint8_t> datagram, const asio::ip::udp::endpoint &from) {
    const auto received = obfuscation_.classify(datagram);
    if (!received) return;
    switch (received->type) {
    case MessageType::initiation: return handleInitiation(received->message, from);
    case MessageType::response: return handleResponse(received->message, from);
    case MessageType::cookieReply: return handleCookieReply(received->message);
    case MessageType::transport: return handleTransport(received->message, from);
    }
}

bool Device::underLoad() {
    const auto now = time_->now();
    // A fixed one-second window: the count restarts once a second has passed since the window
    // began. Example: with a limit of 10, the 11th handshake message in a window is under load,
    // and so is every later one until the window restarts.
    if (now - loadSecond_ >= std::chrono::seconds(1)) {
        loadSecond_ = now;
        loadCount_ = 0;
    }
    return ++loadCount_ > options_.handshakesPerSecondUnderLoad;
}

// MAC1 always; under load a valid MAC2 too, or the sender gets a cookie reply instead.
bool Device::admitHandshakeMessage(std::span<std::uint8_t> message, std::uint32_t senderIndex,
                                   const asio::ip::udp::endpoint &from) {
    // Messages failing MAC1, or arriving while there is no identity, are dropped before they count
    // toward load.
    if (!hasPrivateKey_ || !cookieChecker_.checkMac1(message)) return false;
    if (!underLoad()) return true;
    const auto source = sourceBytes(from);
    // The cookie is bound to the sender's address and port as laid out by sourceBytes.
    if (cookieChecker_.checkMac2(message, source)) return true;
    std::array<std::uint8_t, kCookieReplySize> reply{};
    writeLe32(reply.data(), obfuscation_.pickHeader(MessageType::cookieReply));
    cookieChecker_.createReply(message, senderIndex, source, reply);
    sendMessage(MessageType::cookieReply, reply, from);
    // The cookie reply goes to the sender even though this message is rejected, so that a retry
    // can carry a valid MAC2.
    return false;
}

void Device::handleInitiation(std::span<std::uint8_t> message, const asio::ip::udp::endpoint &from) {
    if (!admitHandshakeMessage(message, readLe32(message.data() + initiation::sender), from)) return;
    auto received = consumeInitiation(identity_, message);
    if (!received) return;
    const auto found = peers_.find(received->remoteStatic);
    // Initiations from keys that are not configured peers are ignored.
    if (found == peers_.end()) return;
    Peer &peer = *found->second;
    // A replayed or too frequent initiation must not reset a working session.
    if (std::memcmp(received->timestamp.data(), peer.latestTimestamp.data(), peer.latestTimestamp.size()) <= 0) return;
    const auto now = time_->now();
    if (peer.lastInitiationReceived && now - *peer.lastInitiationReceived < kInitiationRate) return;
    // Timestamp and rate state advance only after both checks pass, so a rejected initiation
    // changes nothing.
    peer.latestTimestamp = received->timestamp;
    peer.lastInitiationReceived = now;
    // The initiator's address replaces the stored endpoint once the initiation has been
    // authenticated.
    peer.endpoint = from;

    forgetHandshakeIndex(peer);
    // Replacing the handshake discards any initiation of our own in progress with this peer; its
    // index was released just above.
    peer.handshake = received->handshake;
    std::array<std::uint8_t, kResponseSize> response{};
    const std::uint32_t index = newIndex(&peer, nullptr);
    if (!createResponse(peer.keys, peer.handshake, index, response)) {
        indexes_.erase(index);
        peer.handshake.clear();
        return;
    }
    writeLe32(response.data(), obfuscation_.pickHeader(MessageType::response));
    peer.cookies.addMacs(response);
    const std::uint32_t remoteIndex = peer.handshake.remoteIndex;
    // The responder's keypair goes to next, not current: handleTransport promotes it only when the
    // first transport message under it arrives, which shows the initiator holds the keys.
    const SessionKeys keys = deriveSession(peer.handshake, false);
    dropKeypair(peer.next);
    peer.next = std::make_unique<Keypair>(keys, false, time_->now(), index, remoteIndex);
    // The handshake index now points at the keypair, so transport messages to it are accepted and
    // forgetHandshakeIndex leaves it alone.
    indexes_[index] = IndexEntry{&peer, peer.next.get()};
    sendMessage(MessageType::response, response, from);
    onAuthenticatedTraversal(peer);
    onAuthenticatedReceived(peer);
    onAuthenticatedSent(peer);
    onSessionDerived(peer);
}

void Device::handleResponse(std::span<std::uint8_t> message, const asio::ip::udp::endpoint &from) {
    if (!admitHandshakeMessage(message, readLe32(message.data() + response::sender), from)) return;
    const auto found = indexes_.find(readLe32(message.data() + response::receiver));
    // Only an index still held by a handshake matches; an unknown index or one already bound to a
    // keypair means no initiation of ours is waiting.
    if (found == indexes_.end() || found->second.keypair != nullptr) return;
    Peer &peer = *found->second.peer;
    if (!consumeResponse(identity_, peer.keys, peer.handshake, message)) return;
    // The endpoint is updated only after consumeResponse has authenticated the message.
    peer.endpoint = from;
    const std::uint32_t localIndex = peer.handshake.localIndex;
    const std::uint32_t remoteIndex = peer.handshake.remoteIndex;
    const SessionKeys keys = deriveSession(peer.handshake, true);
    // As initiator the new keypair becomes current at once; the old current moves to previous, and
    // any older previous and any pending next are dropped with their index entries.
    dropKeypair(peer.next);
    dropKeypair(peer.previous);
    peer.previous = std::move(peer.current);
    peer.current = std::make_unique<Keypair>(keys, true, time_->now(), localIndex, remoteIndex);
    indexes_[localIndex] = IndexEntry{&peer, peer.current.get()};
    // Cleared so that one last-minute handshake is allowed for the new session.
    peer.sentLastMinuteHandshake = false;
    onAuthenticatedTraversal(peer);
    onAuthenticatedReceived(peer);
    onHandshakeComplete(peer);
    onSessionDerived(peer);
    sendKeepalive(peer); // confirms the session to the responder and flushes what waited
}

void Device::handleCookieReply(std::span<std::uint8_t> message) {
    const auto found = indexes_.find(readLe32(message.data() + cookie::receiver));
    if (found == indexes_.end()) return;
    // Either a handshake or a session index identifies the peer here; consumeReply decides what to
    // make of the reply.
    found->second.peer->cookies.consumeReply(message);
}

void Device::handleTransport(std::span<std::uint8_t> message, const asio::ip::udp::endpoint &from) {
    const auto found = indexes_.find(readLe32(message.data() + transport::receiver));
    if (found == indexes_.end() || found->second.keypair == nullptr) return;
    Peer &peer = *found->second.peer;
    Keypair &keypair = *found->second.keypair;
    const Timings &t = options_.timings;
    // Age and counter limits are checked before decrypting, and the replay window is updated only
    // after open has authenticated the message, so forged counters cannot move it.
    if (time_->now() - keypair.created >= t.rejectAfterTime) return;
    const std::uint64_t counter = readLe64(message.data() + transport::counter);
    if (counter >= t.rejectAfterMessages) return;
    const auto ciphertext = message.subspan(transport::data);
    if (!keypair.receive.open(counter, ciphertext, plainBuffer_.data())) return;
    if (!keypair.replay.accept(counter, t.rejectAfterMessages)) return;

    // The first authenticated message under the responder's next keypair: it becomes current, the
    // old current becomes previous, and packets that waited go out.
    if (peer.next.get() == &keypair) {
        dropKeypair(peer.previous);
        peer.previous = std::move(peer.current);
        peer.current = std::move(peer.next);
        onHandshakeComplete(peer);
        sendStaged(peer);
    }
    // The initiator starts one handshake when a received message shows the session is within
    // keepaliveTimeout plus rekeyTimeout of rejectAfterTime; the flag limits this to once per
    // session. Example with 180 s, 10 s and 5 s: the first message after 165 s triggers it.
    if (peer.current && peer.current->initiator && !peer.sentLastMinuteHandshake &&
        time_->now() - peer.current->created > t.rejectAfterTime - t.keepaliveTimeout - t.rekeyTimeout) {
        peer.sentLastMinuteHandshake = true;
        sendInitiation(peer, false);
    }
    // Endpoint and byte count are updated for keepalives as well as data, after authentication.
    peer.endpoint = from;
    peer.rxBytes += message.size();
    onAuthenticatedTraversal(peer);
    onAuthenticatedReceived(peer);

    // The plaintext still carries the sender's padding; ipLength trims it to the length the IP
    // header claims before writing.
    const std::span<const std::uint8_t> packet(plainBuffer_.data(), ciphertext.size() - kTagSize);
    if (packet.empty()) return; // keepalive
    onDataReceived(peer);
    const auto source = sourceOf(packet);
    if (!source) return;
    const auto length = ipLength(packet);
    if (!length) return;
    // Cryptokey routing: a peer may only speak for its own addresses.
    if (allowedIps_.lookup(*source) != &peer) return;
    // Write errors are not logged once the device is closed.
    if (const std::error_code ec = packets_->write(packet.first(*length)); ec && !closed_)
        logError("запись пакета: " + ec.message());
}

// --- Timers --------------------------------------------------------------------------------------

Clock::duration Device::jitter() const {
    // A uniform delay in whole microseconds from 0 up to but not including maxJitter; zero when
    // maxJitter is under a microsecond.
    const auto range = std::chrono::duration_cast<std::chrono::microseconds>(options_.timings.maxJitter).count();
    return std::chrono::microseconds(range > 0 ? randomBelow(static_cast<std::uint32_t>(range)) : 0);
}

void Device::arm(PeerTimer &timer, Peer &peer, Clock::duration after, void (Device::*expired)(Peer &)) {
    // peer must still be in peers_, or at() throws. The callback keeps only weak references, so
    // expiry does nothing once the peer is removed or the device is destroyed or closed.
    std::weak_ptr<Peer> weakPeer = peers_.at(peer.keys.remoteStatic);
    std::weak_ptr<Device> weakDevice = weak_from_this();
    timer.arm(after, weakPeer, [weakDevice, weakPeer, expired] {
        const auto self = weakDevice.lock();
        const auto peer = weakPeer.lock();
        if (self && peer && !self->closed_) (self.get()->*expired)(*peer);
    });
}

void Device::onDataSent(Peer &peer) {
    // Armed once and not pushed back by later data: if nothing authenticated comes back within
    // keepaliveTimeout plus rekeyTimeout plus jitter, a new handshake starts, while
    // onAuthenticatedReceived stops it.
    if (!peer.newHandshake.pending())
        arm(peer.newHandshake, peer, options_.timings.keepaliveTimeout + options_.timings.rekeyTimeout + jitter(),
            &Device::newHandshakeExpired);
}

void Device::onDataReceived(Peer &peer) {
    // A keepalive is due keepaliveTimeout after data arrives unless something authenticated is
    // sent first; data arriving while it is pending asks keepaliveExpired for one more round.
    if (!peer.sendKeepalive.pending())
        arm(peer.sendKeepalive, peer, options_.timings.keepaliveTimeout, &Device::keepaliveExpired);
    else
        peer.needAnotherKeepalive = true;
}

// Any authenticated message sent makes a separate keepalive unnecessary.
void Device::onAuthenticatedSent(Peer &peer) { peer.sendKeepalive.stop(); }

void Device::onAuthenticatedReceived(Peer &peer) { peer.newHandshake.stop(); }

void Device::onAuthenticatedTraversal(Peer &peer) {
    // Re-armed on every authenticated message in either direction, so persistent keepalives go out
    // only after an idle interval.
    if (peer.persistentKeepaliveInterval > 0)
        arm(peer.persistentKeepalive, peer, std::chrono::seconds(peer.persistentKeepaliveInterval),
            &Device::persistentKeepaliveExpired);
}

void Device::onHandshakeInitiated(Peer &peer) {
    // The retry waits at least rekeyTimeout, so sendInitiation's rate limit lets it through.
    arm(peer.retransmitHandshake, peer, options_.timings.rekeyTimeout + jitter(), &Device::retransmitExpired);
}

void Device::onHandshakeComplete(Peer &peer) {
    peer.retransmitHandshake.stop();
    peer.handshakeAttempts = 0;
    ++peer.handshakesCompleted;
}

void Device::onSessionDerived(Peer &peer) {
    // Key material is cleared three times rejectAfterTime after the latest session was derived,
    // unless a newer session re-arms the timer first.
    arm(peer.zeroKeyMaterial, peer, options_.timings.rejectAfterTime * 3, &Device::zeroKeysExpired);
}

void Device::retransmitExpired(Peer &peer) {
    const Timings &t = options_.timings;
    // Example: with rekeyAttemptTime 90 s and rekeyTimeout 5 s the limit is 18 retries, and the
    // log then reports 19 attempts, counting the first. Giving up drops staged packets and the
    // pending keepalive and schedules key zeroing unless it is already pending.
    if (peer.handshakeAttempts >= static_cast<unsigned>(t.rekeyAttemptTime / t.rekeyTimeout)) {
        logError("рукопожатие с " + peerName(peer) + " не завершилось после " +
                 std::to_string(peer.handshakeAttempts + 1) + " попыток");
        peer.sendKeepalive.stop();
        peer.staged.clear();
        if (!peer.zeroKeyMaterial.pending())
            arm(peer.zeroKeyMaterial, peer, t.rejectAfterTime * 3, &Device::zeroKeysExpired);
        return;
    }
    ++peer.handshakeAttempts;
    sendInitiation(peer, true);
}

void Device::keepaliveExpired(Peer &peer) {
    sendKeepalive(peer);
    // Data that arrived while the timer was pending earns one more keepalive round.
    if (peer.needAnotherKeepalive) {
        peer.needAnotherKeepalive = false;
        arm(peer.sendKeepalive, peer, options_.timings.keepaliveTimeout, &Device::keepaliveExpired);
    }
}

void Device::newHandshakeExpired(Peer &peer) { sendInitiation(peer, false); }

void Device::zeroKeysExpired(Peer &peer) { clearSessions(peer); }

void Device::persistentKeepaliveExpired(Peer &peer) {
    // The interval may have been set to 0 since the timer was armed, in which case nothing is
    // sent.
    if (peer.persistentKeepaliveInterval > 0) sendKeepalive(peer);
}

// --- Reporting -----------------------------------------------------------------------------------

std::string Device::peerName(const Peer &peer) const {
    return "пиром " + base64(peer.keys.remoteStatic).substr(0, 8) + "…";
}

void Device::logError(const std::string &message) {
    // The same failure repeating (an unreachable peer) is reported once per quiet period.
    const auto now = time_->now();
    // Only a repeat of the last logged message is suppressed, and only within 10 s of when it was
    // last logged; any other message in between ends the suppression.
    if (message == lastLogged_ && now - lastLoggedAt_ < kLogRepeatQuiet) return;
    lastLogged_ = message;
    lastLoggedAt_ = now;
    logger_.error(message);
}

} // namespace burrowd::awg
