#pragma once
// One peer's state inside the device: keys, the handshake in progress, sessions and timers.

#include <asio/ip/udp.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "awg/cookie.h"
#include "awg/crypto.h"
#include "awg/noise.h"
#include "awg/replay_filter.h"
#include "awg/time_source.h"

namespace burrowd::awg {

// A transport session: one pair of keys with its counters.
struct Keypair {
    Keypair(const SessionKeys &keys, bool initiator, Clock::time_point created, std::uint32_t localIndex,
            std::uint32_t remoteIndex)
        : send(keys.send, true), receive(keys.receive, false), initiator(initiator), created(created),
          localIndex(localIndex), remoteIndex(remoteIndex) {}
    TransportCipher send;
    TransportCipher receive;
    std::uint64_t sendCounter = 0;
    ReplayFilter replay;
    const bool initiator;
    const Clock::time_point created;
    const std::uint32_t localIndex;
    const std::uint32_t remoteIndex;
};

// A one-shot timer whose callback runs only while its owner lives and only for the latest arming.
// Some are armed again for every packet: pushing the deadline back leaves the running wait alone,
// which looks at the deadline when it ends.
class PeerTimer {
public:
    explicit PeerTimer(TimeSource &time) : time_(time) {}
    void arm(Clock::duration after, std::weak_ptr<void> owner, std::function<void()> onExpiry);
    void stop();
    bool pending() const { return pending_; }

private:
    void wait();

    TimeSource &time_;
    std::unique_ptr<TimeSource::Wait> wait_;
    Clock::time_point waitEnds_;
    Clock::time_point deadline_;
    std::weak_ptr<void> owner_;
    std::function<void()> onExpiry_;
    bool pending_ = false;
};

struct Peer {
    explicit Peer(TimeSource &time)
        : retransmitHandshake(time), sendKeepalive(time), newHandshake(time), zeroKeyMaterial(time),
          persistentKeepalive(time) {}

    PeerKeys keys;
    CookieGenerator cookies;
    Handshake handshake;
    std::optional<asio::ip::udp::endpoint> endpoint;
    std::uint16_t persistentKeepaliveInterval = 0;

    std::unique_ptr<Keypair> previous;
    std::unique_ptr<Keypair> current;
    std::unique_ptr<Keypair> next;                // the responder's new session, until the initiator uses it
    std::deque<std::vector<std::uint8_t>> staged; // packets waiting for a session

    PeerTimer retransmitHandshake;
    PeerTimer sendKeepalive;
    PeerTimer newHandshake;
    PeerTimer zeroKeyMaterial;
    PeerTimer persistentKeepalive;
    bool needAnotherKeepalive = false;
    unsigned handshakeAttempts = 0;
    bool sentLastMinuteHandshake = false;
    std::optional<Clock::time_point> lastInitiationSent;
    std::optional<Clock::time_point> lastInitiationReceived;
    Timestamp latestTimestamp{};

    std::uint64_t txBytes = 0;
    std::uint64_t rxBytes = 0;
    std::uint64_t handshakesCompleted = 0;
    std::uint64_t initiationsSent = 0;
};

} // namespace burrowd::awg
