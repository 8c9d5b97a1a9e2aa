#pragma once
// Addresses as lwIP takes them for dialling. Only for code that already speaks lwIP's raw API.

#include <asio/ip/address.hpp>
#include <cstdint>

extern "C" {
#include "lwip/ip_addr.h"
}

namespace burrowd::netstack {

inline constexpr std::uint16_t kProtocolIPv4 = 0x0800;
inline constexpr std::uint16_t kProtocolIPv6 = 0x86DD;

struct FullAddress {
    ip_addr_t address;
    std::uint16_t port;
};

struct FullAddr {
    FullAddress address;
    std::uint16_t protocol;
};

// 4 address bytes for an IPv4 address, 16 for any other (an IPv4-mapped one included).
FullAddr convertToFullAddr(const asio::ip::address &address, std::uint16_t port);

} // namespace burrowd::netstack
