#pragma once
// MAC1 and MAC2 on handshake messages, and the cookie replies that a loaded responder sends.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "awg/crypto.h"
#include "awg/time_source.h"

namespace burrowd::awg {

// Checks what peers send to us, under our own public key.
class CookieChecker {
public:
    void setPublicKey(const Key &ownPublicKey);
    // message is a whole initiation or response; mac1 sits 32 bytes before its end.
    bool checkMac1(std::span<const std::uint8_t> message) const;
    bool checkMac2(std::span<const std::uint8_t> message, std::span<const std::uint8_t> source);
    // A cookie reply (64 bytes, type field left for the caller) to the sender of message.
    void createReply(std::span<const std::uint8_t> message, std::uint32_t receiverIndex,
                     std::span<const std::uint8_t> source, std::span<std::uint8_t> reply);

private:
    Mac cookieFor(std::span<const std::uint8_t> source);
    Hash mac1Key_{};
    Key cookieKey_{};
    Key secret_{};
    Clock::time_point secretBorn_{};
    bool hasSecret_ = false;
};

// Adds MACs to what we send to one peer, under that peer's public key.
class CookieGenerator {
public:
    void setPeerKey(const Key &peerPublicKey);
    void addMacs(std::span<std::uint8_t> message);
    bool consumeReply(std::span<const std::uint8_t> reply);

private:
    Hash mac1Key_{};
    Key cookieKey_{};
    Mac cookie_{};
    Clock::time_point cookieBorn_{};
    bool hasCookie_ = false;
    Mac lastMac1_{};
    bool hasLastMac1_ = false;
};

} // namespace burrowd::awg
