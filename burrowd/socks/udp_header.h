#pragma once
// The SOCKS5 UDP header in front of every relayed datagram.

#include <asio/ip/address.hpp>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace burrowd::socks {

struct UdpHeader {
    std::string host;
    std::uint16_t port = 0;
    std::span<const std::uint8_t> payload;
};

// Empty when the datagram is to be dropped (short, fragmented, unknown address type).
std::optional<UdpHeader> parseUDPHeader(std::span<const std::uint8_t> datagram);

// The header of an answer from address:port (type 1 for IPv4 and mapped IPv4, else 4).
std::vector<std::uint8_t> udpHeader(const asio::ip::address &address, std::uint16_t port);

} // namespace burrowd::socks
