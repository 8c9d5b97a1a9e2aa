/*
 * Converts an asio address and a port into lwIP's address form and adds a protocol tag. The value
 * is zero-initialised first.
 */
#include "netstack/full_addr.h"

#include <cstring>

namespace burrowd::netstack {

FullAddr convertToFullAddr(const asio::ip::address &address, std::uint16_t port) {
    FullAddr full{};
    full.address.port = port;
    if (address.is_v4()) {
        const auto bytes = address.to_v4().to_bytes();
        IP_ADDR4(&full.address.address, bytes[0], bytes[1], bytes[2], bytes[3]);
        full.protocol = kProtocolIPv4;
    } else {
        const auto bytes = address.to_v6().to_bytes();
        // IP_ADDR6 marks the address as IPv6, then the 16 bytes are copied in network order and
        // the zone cleared.
        IP_ADDR6(&full.address.address, 0, 0, 0, 0);
        std::memcpy(&ip_2_ip6(&full.address.address)->addr, bytes.data(), bytes.size());
        ip6_addr_clear_zone(ip_2_ip6(&full.address.address));
        full.protocol = kProtocolIPv6;
    }
    return full;
}

} // namespace burrowd::netstack
