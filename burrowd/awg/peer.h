#pragma once
// One peer's state inside the device: keys, the handshake in progress, sessions and timers.

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <asio/steady_timer.hpp>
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

namespace burrowd::awg {

// A transport session: one pair of keys with its counters.
struct Keypair {
  Keypair(const SessionKeys& keys, bool initiator, std::uint32_t localIndex, std::uint32_t remoteIndex)
      : send(keys.send, true), receive(keys.receive, false), initiator(initiator), created(Clock::now()),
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
  explicit PeerTimer(asio::io_context& io) : timer_(io) {}
  void arm(Clock::duration after, std::weak_ptr<void> owner, std::function<void()> onExpiry);
  void stop();
  bool pending() const { return pending_; }

 private:
  void wait(std::uint64_t generation);

  asio::steady_timer timer_;
  Clock::time_point deadline_;
  std::weak_ptr<void> owner_;
  std::function<void()> onExpiry_;
  std::uint64_t generation_ = 0;
  bool pending_ = false;
};

struct Peer {
  explicit Peer(asio::io_context& io)
      : retransmitHandshake(io), sendKeepalive(io), newHandshake(io), zeroKeyMaterial(io), persistentKeepalive(io) {}

  PeerKeys keys;
  CookieGenerator cookies;
  Handshake handshake;
  std::optional<asio::ip::udp::endpoint> endpoint;
  std::uint16_t persistentKeepaliveInterval = 0;

  std::unique_ptr<Keypair> previous;
  std::unique_ptr<Keypair> current;
  std::unique_ptr<Keypair> next;  // the responder's new session, until the initiator uses it
  std::deque<std::vector<std::uint8_t>> staged;  // packets waiting for a session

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

}  // namespace burrowd::awg
