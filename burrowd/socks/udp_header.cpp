/*
 * Converts between the SOCKS5 UDP request header and its fields. parseUDPHeader reads the reserved
 * bytes, fragment number, address type, address and port, and returns the payload as a view into
 * the caller's datagram. udpHeader builds the header placed in front of each answer.
 */
#include "socks/udp_header.h"

#include <algorithm>

#include "socks/socks_request.h"
#include "support/ip.h"

namespace burrowd::socks {

namespace {
std::uint16_t portAt(std::span<const std::uint8_t> bytes, std::size_t offset) {
    // Big-endian: bytes 0x1F 0x90 give 8080.
    return static_cast<std::uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}
} // namespace

std::optional<UdpHeader> parseUDPHeader(std::span<const std::uint8_t> datagram) {
    // Byte 2 is the fragment number; any fragmented datagram is dropped.
    if (datagram.size() < 4 || datagram[2] != 0) return std::nullopt;
    switch (datagram[3]) {
    case 1: {
        if (datagram.size() < 10) return std::nullopt;
        const asio::ip::address_v4 address({datagram[4], datagram[5], datagram[6], datagram[7]});
        // IPv4 takes 4 header bytes, 4 address bytes and 2 port bytes, so the payload starts at
        // 10.
        return UdpHeader{hostText(address), portAt(datagram, 8), datagram.subspan(10)};
    }
    case 3: {
        if (datagram.size() < 5) return std::nullopt;
        const std::size_t length = datagram[4];
        // A length byte of 11 needs 5 + 11 + 2 = 18 bytes; the port sits at bytes 16 and 17 and
        // the payload starts at 18.
        if (datagram.size() < 7 + length) return std::nullopt;
        // The payload span aliases the datagram, so that buffer must outlive the result.
        return UdpHeader{std::string(reinterpret_cast<const char *>(datagram.data() + 5), length),
                         portAt(datagram, 5 + length), datagram.subspan(7 + length)};
    }
    case 4: {
        if (datagram.size() < 22) return std::nullopt;
        asio::ip::address_v6::bytes_type bytes;
        std::copy_n(datagram.begin() + 4, 16, bytes.begin());
        return UdpHeader{hostText(asio::ip::address_v6(bytes)), portAt(datagram, 20), datagram.subspan(22)};
    }
    default: return std::nullopt;
    }
}

std::vector<std::uint8_t> udpHeader(const asio::ip::address &address, std::uint16_t port) {
    // Two reserved bytes and a zero fragment number.
    std::vector<std::uint8_t> header{0, 0, 0};
    const asio::ip::address plain = unmapped(address);
    if (plain.is_v4()) {
        header.push_back(1);
        const auto bytes = plain.to_v4().to_bytes();
        header.insert(header.end(), bytes.begin(), bytes.end());
    } else {
        header.push_back(4);
        const auto bytes = plain.to_v6().to_bytes();
        header.insert(header.end(), bytes.begin(), bytes.end());
    }
    header.push_back(static_cast<std::uint8_t>(port >> 8));
    header.push_back(static_cast<std::uint8_t>(port));
    return header;
}

} // namespace burrowd::socks
