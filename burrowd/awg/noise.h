#pragma once
// The Noise_IKpsk2 handshake as the protocol uses it: building and reading the initiation and the
// response, and deriving the transport keys. Message types and MACs are the caller's.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "awg/crypto.h"

namespace burrowd::awg {

using Timestamp = std::array<std::uint8_t, 12>; // TAI64N

// The TAI64N label of a moment, coarsened so that it does not leak a fine clock.
Timestamp tai64n(std::chrono::system_clock::time_point at);
Timestamp tai64nNow();

struct Identity {
    Key privateKey{};
    Key publicKey{};
};

// One side's view of a handshake in progress with one peer.
struct Handshake {
    enum class State { none, initiationSent, initiationReceived, responseSent };
    State state = State::none;
    Hash hash{};
    Hash chainingKey{};
    Key localEphemeral{};
    Key localEphemeralPublic{};
    Key remoteEphemeral{};
    std::uint32_t localIndex = 0;
    std::uint32_t remoteIndex = 0;

    void clear();
};

// What the peer holds that the handshake needs.
struct PeerKeys {
    Key remoteStatic{};
    Key presharedKey{};
    std::optional<Key> staticShared; // DH(our static, their static), computed once
};

struct SessionKeys {
    Key send{};
    Key receive{};
};

// Fills message[4..116) of an initiation; the caller writes the type and the MACs.
bool createInitiation(const Identity &local, const PeerKeys &peer, Handshake &handshake, std::uint32_t localIndex,
                      std::span<std::uint8_t> message);

struct ReceivedInitiation {
    Key remoteStatic{};
    Timestamp timestamp{};
    Handshake handshake; // state initiationReceived
};
// Reads an initiation addressed to us; the caller then finds the peer by remoteStatic and checks the timestamp.
std::optional<ReceivedInitiation> consumeInitiation(const Identity &local, std::span<const std::uint8_t> message);

// Fills message[4..60) of a response to a consumed initiation.
bool createResponse(const PeerKeys &peer, Handshake &handshake, std::uint32_t localIndex,
                    std::span<std::uint8_t> message);

// Reads a response to our initiation; on success the handshake holds the final state.
bool consumeResponse(const Identity &local, const PeerKeys &peer, Handshake &handshake,
                     std::span<const std::uint8_t> message);

// The transport keys once both messages passed; clears the handshake.
SessionKeys deriveSession(Handshake &handshake, bool initiator);

} // namespace burrowd::awg
