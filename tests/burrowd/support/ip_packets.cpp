/*
 * Builds and parses IPv4 packets that carry UDP, ICMP echo or TCP, byte by byte in network order.
 * Each builder fills in its transport header and payload and sets that header's checksum, over the
 * IPv4 pseudo-header for UDP and TCP. It then wraps the result with ipv4, which prepends a 20-byte
 * header without options. readIpv4 checks the version and lengths and exposes the payload;
 * readUdp, readIcmp and readTcp decode that payload when the protocol number matches.
 */
#include "support/ip_packets.h"

#include <asio/ip/address_v4.hpp>

namespace burrowd::test {
namespace {

// Internet checksum: adds big-endian 16-bit words, pads an odd last byte with zero, folds carries
// back in and returns the one's complement. Bytes 01 02 03 sum to 0x0102 + 0x0300 = 0x0402, giving
// 0xFBFD. A pseudo-header sum passed in as sum is included in the same total.
std::uint16_t checksum(const std::uint8_t *data, std::size_t size, std::uint32_t sum = 0) {
    for (std::size_t i = 0; i + 1 < size; i += 2) sum += std::uint32_t{data[i]} << 8 | data[i + 1];
    if (size % 2) sum += std::uint32_t{data[size - 1]} << 8;
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

void put16(Packet &p, std::size_t at, std::uint16_t v) {
    p[at] = static_cast<std::uint8_t>(v >> 8);
    p[at + 1] = static_cast<std::uint8_t>(v);
}
void put32(Packet &p, std::size_t at, std::uint32_t v) {
    put16(p, at, static_cast<std::uint16_t>(v >> 16));
    put16(p, at + 2, static_cast<std::uint16_t>(v));
}
std::uint16_t get16(const std::vector<std::uint8_t> &p, std::size_t at) {
    return static_cast<std::uint16_t>(p[at] << 8 | p[at + 1]);
}
std::uint32_t get32(const std::vector<std::uint8_t> &p, std::size_t at) {
    return std::uint32_t{get16(p, at)} << 16 | get16(p, at + 2);
}

// The sum over the IPv4 pseudo-header: addresses, protocol, length.
std::uint32_t pseudoHeaderSum(const std::string &source, const std::string &destination, std::uint8_t protocol,
                              std::size_t length) {
    // Protocol and length each count as a 16-bit word with a zero high byte, so they add in
    // directly; length covers the transport header plus payload.
    std::uint32_t sum = protocol + static_cast<std::uint32_t>(length);
    for (const auto &text : {source, destination}) {
        const auto b = asio::ip::make_address_v4(text).to_bytes();
        sum += std::uint32_t{b[0]} << 8 | b[1];
        sum += std::uint32_t{b[2]} << 8 | b[3];
    }
    return sum;
}

Packet ipv4(const std::string &source, const std::string &destination, std::uint8_t protocol,
            const std::vector<std::uint8_t> &payload) {
    Packet p(20 + payload.size());
    // 0x45 means IPv4 with a 5-word (20-byte) header. Identification, flags and fragment offset
    // stay zero, and the TTL is 64.
    p[0] = 0x45;
    put16(p, 2, static_cast<std::uint16_t>(p.size()));
    p[8] = 64;
    p[9] = protocol;
    const auto s = asio::ip::make_address_v4(source).to_bytes();
    const auto d = asio::ip::make_address_v4(destination).to_bytes();
    std::copy(s.begin(), s.end(), p.begin() + 12);
    std::copy(d.begin(), d.end(), p.begin() + 16);
    // The header checksum is computed while its own field is still zero; the payload is outside
    // the IP header checksum.
    put16(p, 10, checksum(p.data(), 20));
    std::copy(payload.begin(), payload.end(), p.begin() + 20);
    return p;
}

} // namespace

Packet udpPacket(const std::string &source, const std::string &destination, std::uint16_t sourcePort,
                 std::uint16_t destinationPort, const std::string &payload) {
    Packet udp(8 + payload.size());
    put16(udp, 0, sourcePort);
    put16(udp, 2, destinationPort);
    put16(udp, 4, static_cast<std::uint16_t>(udp.size()));
    std::copy(payload.begin(), payload.end(), udp.begin() + 8);
    std::uint16_t sumValue = checksum(udp.data(), udp.size(), pseudoHeaderSum(source, destination, 17, udp.size()));
    // A UDP checksum of zero means none was sent, so a computed zero goes out as 0xFFFF, which is
    // equal in one's complement.
    put16(udp, 6, sumValue == 0 ? 0xFFFF : sumValue);
    return ipv4(source, destination, 17, udp);
}

Packet icmpEcho(const std::string &source, const std::string &destination, std::uint16_t id, std::uint16_t sequence,
                const std::string &payload) {
    Packet icmp(8 + payload.size());
    icmp[0] = 8;
    put16(icmp, 4, id);
    put16(icmp, 6, sequence);
    std::copy(payload.begin(), payload.end(), icmp.begin() + 8);
    // Type 8 with code 0 is an echo request. The ICMP checksum uses no pseudo-header and covers
    // the header and payload, taken while its field is zero.
    put16(icmp, 2, checksum(icmp.data(), icmp.size()));
    return ipv4(source, destination, 1, icmp);
}

Packet tcpSegment(const std::string &source, const std::string &destination, TcpView segment) {
    while (segment.options.size() % 4) segment.options.push_back(1); // NOPs
    const std::size_t header = 20 + segment.options.size();
    Packet tcp(header + segment.payload.size());
    put16(tcp, 0, segment.sourcePort);
    put16(tcp, 2, segment.destinationPort);
    put32(tcp, 4, segment.sequence);
    put32(tcp, 8, segment.ack);
    // The data offset sits in the high nibble: a 24-byte header gives 6 << 4 = 0x60.
    tcp[12] = static_cast<std::uint8_t>(header / 4 << 4);
    tcp[13] = segment.flags;
    put16(tcp, 14, segment.window);
    std::copy(segment.options.begin(), segment.options.end(), tcp.begin() + 20);
    std::copy(segment.payload.begin(), segment.payload.end(), tcp.begin() + static_cast<std::ptrdiff_t>(header));
    put16(tcp, 16, checksum(tcp.data(), tcp.size(), pseudoHeaderSum(source, destination, 6, tcp.size())));
    return ipv4(source, destination, 6, tcp);
}

std::optional<Ipv4View> readIpv4(const Packet &packet) {
    if (packet.size() < 20 || packet[0] >> 4 != 4) return std::nullopt;
    // IHL counts 32-bit words; values under 5 fail the check below.
    const std::size_t header = (packet[0] & 0x0F) * 4u;
    const std::size_t total = get16(packet, 2);
    // The payload ends at the total length, so any bytes past it in the vector are ignored.
    if (header < 20 || total < header || total > packet.size()) return std::nullopt;
    Ipv4View view;
    asio::ip::address_v4::bytes_type s, d;
    std::copy_n(packet.begin() + 12, 4, s.begin());
    std::copy_n(packet.begin() + 16, 4, d.begin());
    view.source = asio::ip::address_v4(s).to_string();
    view.destination = asio::ip::address_v4(d).to_string();
    view.protocol = packet[9];
    view.payload.assign(packet.begin() + static_cast<long>(header), packet.begin() + static_cast<long>(total));
    // Summing a header that already holds a correct checksum gives 0xFFFF, whose complement is 0.
    view.checksumOk = checksum(packet.data(), header) == 0;
    return view;
}

std::optional<UdpView> readUdp(const Ipv4View &ip) {
    if (ip.protocol != 17 || ip.payload.size() < 8) return std::nullopt;
    // The UDP length and checksum fields are not checked; the payload is everything after the
    // 8-byte header.
    return UdpView{get16(ip.payload, 0), get16(ip.payload, 2), std::string(ip.payload.begin() + 8, ip.payload.end())};
}

std::optional<IcmpView> readIcmp(const Ipv4View &ip) {
    if (ip.protocol != 1 || ip.payload.size() < 8) return std::nullopt;
    return IcmpView{ip.payload[0], get16(ip.payload, 4), get16(ip.payload, 6),
                    std::string(ip.payload.begin() + 8, ip.payload.end())};
}

std::optional<TcpView> readTcp(const Ipv4View &ip) {
    if (ip.protocol != 6 || ip.payload.size() < 20) return std::nullopt;
    // The TCP data offset is checked against the payload size before the options and payload are
    // sliced at it.
    const std::size_t header = (ip.payload[12] >> 4) * 4u;
    if (header < 20 || header > ip.payload.size()) return std::nullopt;
    TcpView view;
    view.sourcePort = get16(ip.payload, 0);
    view.destinationPort = get16(ip.payload, 2);
    view.sequence = get32(ip.payload, 4);
    view.ack = get32(ip.payload, 8);
    view.flags = ip.payload[13];
    view.window = get16(ip.payload, 14);
    view.options.assign(ip.payload.begin() + 20, ip.payload.begin() + static_cast<std::ptrdiff_t>(header));
    view.payload.assign(ip.payload.begin() + static_cast<std::ptrdiff_t>(header), ip.payload.end());
    return view;
}

} // namespace burrowd::test
