/*
 * Fixed sizes and byte offsets of the four message kinds, the strings hashed into the handshake's
 * starting state, and little-endian helpers for reading and writing the index and counter fields.
 */
#pragma once
// The protocol's message layouts and constants.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace burrowd::awg {

enum class MessageType : std::uint32_t { initiation = 1, response = 2, cookieReply = 3, transport = 4 };

// Each handshake size is its last field's offset plus 16: the initiation's mac2 at 132 ends at
// 148, the response's mac2 at 76 ends at 92.
constexpr std::size_t kInitiationSize = 148;
constexpr std::size_t kResponseSize = 92;
// encryptedCookie starts at 32 and takes the remaining 32 bytes.
constexpr std::size_t kCookieReplySize = 64;
constexpr std::size_t kTransportHeaderSize = 16;
// The smallest transport message is the header plus a 16-byte tag and no payload, which is what an
// empty packet, a keepalive, seals to.
constexpr std::size_t kTransportMinSize = kTransportHeaderSize + 16;
constexpr std::size_t kMaxDatagram = 65535;

inline const char kConstruction[] = "Noise_IKpsk2_25519_ChaChaPoly_BLAKE2s";
inline const char kIdentifier[] = "WireGuard v1 zx2c4 Jason@zx2c4.com";
inline const char kLabelMac1[] = "mac1----";
inline const char kLabelCookie[] = "cookie--";

// Assembled byte by byte, so the result does not depend on the host's byte order; writeLe32 of
// 0x01020304 stores 04 03 02 01.
inline std::uint32_t readLe32(const std::uint8_t *p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
inline void writeLe32(std::uint8_t *p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline std::uint64_t readLe64(const std::uint8_t *p) {
    return std::uint64_t{readLe32(p)} | std::uint64_t{readLe32(p + 4)} << 32;
}
inline void writeLe64(std::uint8_t *p, std::uint64_t v) {
    writeLe32(p, static_cast<std::uint32_t>(v));
    writeLe32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

// Offsets inside the messages.
namespace initiation {
constexpr std::size_t sender = 4, ephemeral = 8, encryptedStatic = 40, encryptedTimestamp = 88, mac1 = 116, mac2 = 132;
}
namespace response {
constexpr std::size_t sender = 4, receiver = 8, ephemeral = 12, encryptedNothing = 44, mac1 = 60, mac2 = 76;
}
namespace cookie {
constexpr std::size_t receiver = 4, nonce = 8, encryptedCookie = 32;
}
namespace transport {
constexpr std::size_t receiver = 4, counter = 8, data = 16;
}

} // namespace burrowd::awg
