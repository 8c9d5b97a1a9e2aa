#pragma once
// AmneziaWG's disguise of the WireGuard messages: junk datagrams, random paddings, replaced message
// types and signature packets. At the defaults the wire format is plain WireGuard.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "awg/messages.h"
#include "support/result.h"

namespace burrowd::awg {

// A message type replacement: one value, or a range the sender picks from and the receiver accepts.
struct HeaderRange {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    bool contains(std::uint32_t value) const { return value >= low && value <= high; }
    std::uint32_t pick() const;
};
Result<HeaderRange> parseHeaderRange(std::string_view text);

// A signature packet described by tags: <b 0xHEX>, <r N>, <rd N>, <rc N>, <t>.
class SignaturePacket {
public:
    static Result<SignaturePacket> parse(std::string_view text);
    std::vector<std::uint8_t> render() const; // fresh random parts on every call
    std::size_t size() const;

private:
    enum class Kind { bytes, random, digits, letters, timestamp };
    struct Part {
        Kind kind;
        std::vector<std::uint8_t> bytes; // for Kind::bytes
        std::size_t count = 0;           // for the random kinds
    };
    std::vector<Part> parts_;
};

// The configuration keys of the disguise, as both the file and the device text name them.
inline constexpr std::array<const char *, 16> kObfuscationKeys = {"jc", "jmin", "jmax", "s1", "s2", "s3", "s4", "h1",
                                                                  "h2", "h3",   "h4",   "i1", "i2", "i3", "i4", "i5"};

struct Obfuscation {
    std::uint32_t jc = 0;
    std::uint32_t jmin = 0;
    std::uint32_t jmax = 0;
    std::array<std::uint32_t, 4> padding{}; // s1 initiation, s2 response, s3 cookie reply, s4 transport
    std::array<HeaderRange, 4> headers{{{1, 1}, {2, 2}, {3, 3}, {4, 4}}};
    std::array<std::optional<SignaturePacket>, 5> signatures;

    bool knows(std::string_view key) const; // one of kObfuscationKeys
    // Reads one key's value; an empty i1…i5 removes that signature packet.
    Status set(std::string_view key, std::string_view value);
    // The whole set must be consistent for a tunnel of this MTU.
    Status validate(int mtu) const;

    // On the wire a message is its type's padding of random bytes, then the message with its type
    // field replaced by a header value; the MACs are computed after the header is written.
    std::uint32_t pickHeader(MessageType type) const { return headers[index(type)].pick(); }
    std::size_t paddingOf(MessageType type) const { return padding[index(type)]; }

    // The datagrams to send ahead of every handshake initiation.
    std::vector<std::vector<std::uint8_t>> preludeDatagrams() const;

    // Which message a received datagram carries, and where; empty for anything that fits no form.
    struct Received {
        MessageType type;
        std::span<std::uint8_t> message;
    };
    std::optional<Received> classify(std::span<std::uint8_t> datagram) const;

    static std::size_t index(MessageType type) { return static_cast<std::size_t>(type) - 1; }
};

} // namespace burrowd::awg
