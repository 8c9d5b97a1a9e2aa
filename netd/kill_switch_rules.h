#pragma once
// The kill switch's nftables ruleset: one table of our own, `inet velto`, whose output and input chains
// drop everything that does not go through the tunnel, to the peer from our marked socket, or to what the
// machine needs to keep its address (and, when asked, the local network). Rendering only: applying it is
// nftables.h's.

#include <asio/ip/address.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace netd {

// The mark of burrowd's UDP socket (SO_MARK), the same number as the routing table.
constexpr std::uint32_t kSocketMark = 0x7665;

struct PeerEndpoint {
    asio::ip::address address;
    std::uint16_t port = 0;
};

struct KillSwitch {
    // Absent while connecting: then nothing may leave but the handshake, DHCP and neighbour discovery.
    std::optional<std::string> interface;
    std::vector<PeerEndpoint> endpoints;
    // The tunnel's own addresses, which nothing may reach through another interface.
    std::vector<asio::ip::address> tunnelAddresses;
    // The only DNS servers queries may go to, and only through the tunnel.
    std::vector<asio::ip::address> dns;
    bool allowLan = false;
};

// The whole table in one transaction: it replaces the table whether or not it existed.
// Throws std::invalid_argument for an interface name that is not one.
std::string killSwitchRuleset(const KillSwitch &killSwitch);

// Removes the table, whether or not it exists.
std::string killSwitchRemoval();

} // namespace netd
