#pragma once
// Minimal IPv4 packets (UDP, ICMP echo, TCP) for feeding a packet device and reading what comes back.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace burrowd::test {

using Packet = std::vector<std::uint8_t>;

Packet udpPacket(const std::string &source, const std::string &destination, std::uint16_t sourcePort,
                 std::uint16_t destinationPort, const std::string &payload);
Packet icmpEcho(const std::string &source, const std::string &destination, std::uint16_t id, std::uint16_t sequence,
                const std::string &payload);

// A TCP segment's header fields, options (padded to 4 bytes when built) and payload.
struct TcpView {
    std::uint16_t sourcePort = 0;
    std::uint16_t destinationPort = 0;
    std::uint32_t sequence = 0;
    std::uint32_t ack = 0;
    std::uint8_t flags = 0;
    std::uint16_t window = 0;
    std::vector<std::uint8_t> options;
    std::vector<std::uint8_t> payload;
};
inline constexpr std::uint8_t kTcpFin = 0x01, kTcpSyn = 0x02, kTcpRst = 0x04, kTcpAck = 0x10;
Packet tcpSegment(const std::string &source, const std::string &destination, TcpView segment);

struct Ipv4View {
    std::string source;
    std::string destination;
    std::uint8_t protocol = 0;
    std::vector<std::uint8_t> payload; // after the IP header
    bool checksumOk = false;
};
std::optional<Ipv4View> readIpv4(const Packet &packet);

struct UdpView {
    std::uint16_t sourcePort = 0;
    std::uint16_t destinationPort = 0;
    std::string payload;
};
std::optional<UdpView> readUdp(const Ipv4View &ip);

struct IcmpView {
    std::uint8_t type = 0;
    std::uint16_t id = 0;
    std::uint16_t sequence = 0;
    std::string payload;
};
std::optional<IcmpView> readIcmp(const Ipv4View &ip);
std::optional<TcpView> readTcp(const Ipv4View &ip);

} // namespace burrowd::test
