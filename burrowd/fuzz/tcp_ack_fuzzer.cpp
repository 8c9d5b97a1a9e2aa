// The TCP sender's side of acknowledgements: a hostile peer's ACK numbers, windows and SACK
// blocks, well- or ill-formed, against a connection with data in flight, and lwIP's timers in
// between. Nothing may crash, and lwIP's own invariant checks (which abort) must hold.
// The input is a series of 13-byte steps, each one segment from the peer.

#include <asio/io_context.hpp>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "netstack/net_tun.h"

// After asio: lwIP's byte-order macros would rename the C library's own.
#include <lwip/priv/tcp_priv.h>

namespace {

using namespace burrowd::netstack;
using Bytes = std::vector<std::uint8_t>;

// The peer's initial sequence number: its SYN-ACK carries this value and every later segment
// carries this value plus one.
constexpr std::uint32_t kPeerSequence = 7000;
constexpr std::uint16_t kPeerPort = 80;
// Step layout: byte 0 is the control byte, bytes 1–4 the acknowledgement, 5–6 the window, and 7–12
// the SACK values.
constexpr std::size_t kStep = 13;
constexpr std::uint8_t kSyn = 0x02, kAck = 0x10;

std::uint32_t read32(const std::uint8_t *at) {
    return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 | at[3];
}
void put16(Bytes &out, std::size_t at, std::uint16_t value) {
    out[at] = static_cast<std::uint8_t>(value >> 8);
    out[at + 1] = static_cast<std::uint8_t>(value);
}
void put32(Bytes &out, std::size_t at, std::uint32_t value) {
    put16(out, at, static_cast<std::uint16_t>(value >> 16));
    put16(out, at + 2, static_cast<std::uint16_t>(value));
}
// Ones' complement sum of big-endian 16-bit words, where an odd last byte counts as the high half.
// fold adds the carries back in and inverts the result.
std::uint32_t sum16(const std::uint8_t *data, std::size_t size, std::uint32_t sum = 0) {
    for (std::size_t i = 0; i + 1 < size; i += 2) sum += std::uint32_t{data[i]} << 8 | data[i + 1];
    if (size % 2) sum += std::uint32_t{data[size - 1]} << 8;
    return sum;
}
std::uint16_t fold(std::uint32_t sum) {
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

// A segment from 10.8.0.2:80 to 10.8.0.1:port with correct checksums; options padded to 4 bytes.
Bytes segment(std::uint16_t port, std::uint32_t sequence, std::uint32_t ack, std::uint8_t flags, std::uint16_t window,
              Bytes options) {
    while (options.size() % 4) options.push_back(1);
    const std::size_t tcpSize = 20 + options.size();
    Bytes packet(20 + tcpSize, 0);
    // IPv4 with a 5-word header and no IP options. TTL goes at byte 8 and protocol 6 (TCP) at byte
    // 9.
    packet[0] = 0x45;
    put16(packet, 2, static_cast<std::uint16_t>(packet.size()));
    packet[8] = 64;
    packet[9] = 6;
    const std::uint8_t source[] = {10, 8, 0, 2}, destination[] = {10, 8, 0, 1};
    std::memcpy(&packet[12], source, 4);
    std::memcpy(&packet[16], destination, 4);
    // Computed while the checksum field is still zero.
    put16(packet, 10, fold(sum16(packet.data(), 20)));
    put16(packet, 20, kPeerPort);
    put16(packet, 22, port);
    put32(packet, 24, sequence);
    put32(packet, 28, ack);
    // The data offset in 4-byte words, in the high nibble.
    packet[32] = static_cast<std::uint8_t>(tcpSize / 4 << 4);
    packet[33] = flags;
    put16(packet, 34, window);
    if (!options.empty()) std::memcpy(&packet[40], options.data(), options.size());
    // The pseudo-header: the addresses (8 bytes at offset 12), protocol 6 and the TCP length.
    std::uint32_t pseudo = sum16(&packet[12], 8) + 6 + static_cast<std::uint32_t>(tcpSize);
    put16(packet, 36, fold(sum16(&packet[20], tcpSize, pseudo)));
    return packet;
}

struct Harness {
    asio::io_context io;
    std::shared_ptr<NetTun> net;
    std::shared_ptr<TcpConnection> connection;
    Bytes data = Bytes(64 * 1024, 0x5a);
    std::uint16_t port = 0;
    std::uint32_t firstByte = 0; // our initial sequence number + 1
    std::uint32_t highest = 0;   // beyond the last byte sent so far

    // Watches our outgoing segments. The SYN gives our port and first byte. Later segments raise
    // highest with a wrap-around comparison, so a segment ending at 0x10 counts as beyond a
    // highest of 0xFFFFFFF0. The read is re-armed after every packet.
    void collect() {
        net->read([this](std::error_code ec, std::span<const std::uint8_t> packet) {
            if (ec) return;
            if (packet.size() >= 40 && packet[9] == 6) {
                const std::size_t tcp = (packet[0] & 0x0Fu) * 4u;
                const std::size_t total = std::size_t{packet[2]} << 8 | packet[3];
                // Payload length is the IP total minus the IP header and the TCP header.
                const std::size_t payload = total - tcp - (packet[tcp + 12] >> 4) * 4u;
                const std::uint32_t sequence = read32(&packet[tcp + 4]);
                if (packet[tcp + 13] & kSyn) {
                    port = static_cast<std::uint16_t>(packet[tcp] << 8 | packet[tcp + 1]);
                    firstByte = highest = sequence + 1;
                } else if (static_cast<std::int32_t>(sequence + payload - highest) > 0) {
                    highest = static_cast<std::uint32_t>(sequence + payload);
                }
            }
            collect();
        });
    }
    // Writes again after each completion, so data stays in flight until an error stops it.
    void keepWriting() {
        if (!connection) return;
        connection->asyncWriteSome(asio::buffer(data), [this](std::error_code ec, std::size_t) {
            if (!ec) keepWriting();
        });
    }
    void send(const Bytes &packet) {
        (void)net->write(packet);
        // poll runs only ready handlers. restart is needed because poll leaves the context stopped
        // once it runs out of work.
        io.poll();
        io.restart();
    }

    // Dials, takes our SYN through collect, then answers with a forged SYN-ACK that acknowledges
    // firstByte. Success needs the connection handler to have run.
    bool open() {
        auto created = createNetTun(io, {asio::ip::make_address("10.8.0.1")}, {}, 1420);
        if (!created) return false;
        net = *created;
        collect();
        net->dialTCP({asio::ip::make_address("10.8.0.2"), kPeerPort}, std::chrono::seconds(30),
                     [this](std::error_code ec, std::shared_ptr<TcpConnection> opened) {
                         if (!ec) connection = std::move(opened);
                     });
        io.poll();
        io.restart();
        // port stays 0 when no SYN was seen.
        if (!port) return false;
        // MSS 1360, SACK permitted, window scale 7.
        send(segment(port, kPeerSequence, firstByte, kSyn | kAck, 0xFFFF, {2, 4, 0x05, 0x50, 4, 2, 3, 3, 7}));
        keepWriting();
        io.poll();
        io.restart();
        return connection != nullptr;
    }
    ~Harness() {
        if (connection) connection->close();
        if (net) net->close();
        // Lets the close handlers run before io is destroyed.
        io.poll();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *input, std::size_t size) {
    Harness harness;
    if (!harness.open()) return 0;
    for (std::size_t at = 0; at + kStep <= size; at += kStep) {
        const std::uint8_t *step = input + at;
        const std::uint8_t control = step[0];
        // The top three bits of the control byte give 0–7 lwIP timer ticks before the segment.
        for (int tick = 0; tick < (control >> 5); ++tick) tcp_tmr();
        // Mostly within what was sent, sometimes anywhere.
        const std::uint32_t span = harness.highest - harness.firstByte;
        // With bit 4 set the raw 32 bits are used. Otherwise the value becomes an offset within
        // what was sent: span 1000 and raw 2500 give firstByte + 2500 % 1001 = firstByte + 498.
        const std::uint32_t ack =
            (control & 0x10) ? read32(step + 1) : harness.firstByte + read32(step + 1) % (span + 1);
        const std::uint16_t window = static_cast<std::uint16_t>(step[5] << 8 | step[6]);
        Bytes options;
        // The low two bits give 0–3 SACK blocks. The option is two NOPs, then kind 5 with length 2
        // + 8 per block.
        const int blocks = control & 0x03;
        if (blocks) {
            options = {1, 1, 5, static_cast<std::uint8_t>(2 + 8 * blocks)};
            if (control & 0x04) options[3] = step[7]; // a length that may not match the blocks
            for (int block = 0; block < blocks; ++block) {
                // Each block uses two step bytes: the left edge runs from ack − 2040 in steps of
                // 680, and the right edge lies 0–255 steps past it. With bit 2 set, step[7] also
                // serves as the option length.
                const std::uint32_t left = ack + std::uint32_t{step[7 + 2 * block]} * 680 - 2040;
                const std::uint32_t right = left + std::uint32_t{step[8 + 2 * block]} * 680;
                for (const std::uint32_t edge : {left, right})
                    for (int shift = 24; shift >= 0; shift -= 8)
                        options.push_back(static_cast<std::uint8_t>(edge >> shift));
            }
        }
        harness.send(segment(harness.port, kPeerSequence + 1, ack, kAck, window, options));
        // Stops once lwIP has dropped the connection, since later steps would reach nothing.
        if (!harness.connection) break;
    }
    return 0;
}
