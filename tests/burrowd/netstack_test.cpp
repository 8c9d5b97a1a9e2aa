// The user-space stack: two stacks wired back to back in memory on one event loop.
#include <gtest/gtest.h>

#include <asio/error.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include "netstack/net_tun.h"
#include "netstack/tcp_listener.h"
#include "netstack/udp_socket.h"
#include "support/ip_packets.h"

namespace burrowd::netstack {
namespace {

using asio::ip::make_address;

std::shared_ptr<NetTun> create(asio::io_context &io, std::vector<asio::ip::address> local, int mtu = 1420) {
    auto net = createNetTun(io, local, {}, mtu);
    if (!net) ADD_FAILURE() << net.error().text;
    return net ? *net : nullptr;
}

// One direction of a link: it delivers what the filter lets through (everything while there is
// none; the filter may rewrite the packet), after `latency`.
struct Link {
    std::function<bool(std::vector<std::uint8_t> &packet)> filter;
    std::chrono::microseconds latency{0};
};

void wire(asio::io_context &io, const std::shared_ptr<NetTun> &from, const std::shared_ptr<NetTun> &to,
          std::shared_ptr<Link> link) {
    from->read([&io, from, to, link](std::error_code ec, std::span<const std::uint8_t> packet) {
        if (ec) return;
        std::vector<std::uint8_t> copy(packet.begin(), packet.end());
        if (!link->filter || link->filter(copy)) {
            if (link->latency == std::chrono::microseconds::zero()) {
                EXPECT_FALSE(to->write(copy));
            } else {
                auto timer = std::make_shared<asio::steady_timer>(io, link->latency);
                timer->async_wait([timer, to, copy = std::move(copy)](std::error_code ec) {
                    if (!ec) (void)to->write(copy); // the far end may have closed meanwhile
                });
            }
        }
        wire(io, from, to, link);
    });
}

struct Pair {
    asio::io_context io;
    std::shared_ptr<NetTun> a;
    std::shared_ptr<NetTun> b = create(io, {make_address("10.8.0.2"), make_address("fd00::2")});
    std::shared_ptr<Link> aToB = std::make_shared<Link>();
    std::shared_ptr<Link> bToA = std::make_shared<Link>();

    explicit Pair(std::vector<asio::ip::address> aLocal = {make_address("10.8.0.1"), make_address("fd00::1")})
        : a(create(io, std::move(aLocal))) {
        wire(io, a, b, aToB);
        wire(io, b, a, bToA);
    }
    void cut() {
        aToB->filter = bToA->filter = [](std::vector<std::uint8_t> &) { return false; };
    }
    // Opens a connection from a to b's port (b listens there for as long as the pair lives); both ends,
    // or null ones after a test failure.
    std::pair<std::shared_ptr<TcpConnection>, std::shared_ptr<TcpConnection>> connect(std::uint16_t port) {
        auto accepted = std::make_shared<std::shared_ptr<TcpConnection>>();
        auto listener = TcpListener::listen(b, port, [accepted](std::shared_ptr<TcpConnection> connection) {
            if (!*accepted) *accepted = std::move(connection);
        });
        EXPECT_TRUE(listener) << listener.error().text;
        if (!listener) return {};
        listeners.push_back(std::move(*listener));
        std::shared_ptr<TcpConnection> client;
        a->dialTCP(
            {make_address("10.8.0.2"), port}, std::chrono::seconds(30),
            [&client](std::error_code, std::shared_ptr<TcpConnection> connection) { client = std::move(connection); });
        EXPECT_TRUE(runUntil([&] { return client && *accepted; }));
        return {client, *accepted};
    }
    ~Pair() {
        listeners.clear();
        a->close();
        b->close();
        io.poll();
    }
    // Runs the loop until done() holds; bounded by a number of steps and by a minute.
    template <typename Done>
    bool runUntil(Done done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        for (int step = 0; step < 20000 && !done() && std::chrono::steady_clock::now() < end; ++step)
            io.run_one_for(std::chrono::milliseconds(50));
        return done();
    }

private:
    std::vector<std::unique_ptr<TcpListener>> listeners;
};

std::vector<std::uint8_t> pattern(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + i / 251);
    return bytes;
}

// Writes all of data, then half-closes; done gets the first error.
void sendAll(std::shared_ptr<TcpConnection> connection, std::shared_ptr<const std::vector<std::uint8_t>> data,
             std::size_t offset, std::function<void(std::error_code)> done) {
    if (offset == data->size()) return done(connection->shutdownSend());
    connection->asyncWriteSome(asio::buffer(*data) + offset,
                               [connection, data, offset, done](std::error_code ec, std::size_t n) {
                                   if (ec) return done(ec);
                                   sendAll(connection, data, offset + n, done);
                               });
}

// Reads until the peer half-closes; done gets what arrived and the final status.
void receiveAll(std::shared_ptr<TcpConnection> connection, std::shared_ptr<std::vector<std::uint8_t>> into,
                std::function<void(std::error_code)> done) {
    auto chunk = std::make_shared<std::array<std::uint8_t, 8192>>();
    connection->asyncReadSome(asio::buffer(*chunk), [connection, into, chunk, done](std::error_code ec, std::size_t n) {
        if (ec) return done(ec == asio::error::eof ? std::error_code{} : ec);
        into->insert(into->end(), chunk->begin(), chunk->begin() + static_cast<std::ptrdiff_t>(n));
        receiveAll(connection, into, done);
    });
}

TEST(NetTun, FamiliesFollowTheLocalAddresses) {
    struct Case {
        std::vector<std::string> addresses;
        bool v4, v6;
    };
    for (const Case &c : {Case{{"10.8.0.2"}, true, false}, Case{{"10.8.0.2", "fd00::2"}, true, true},
                          Case{{"fd00::2"}, false, true}, Case{{"::ffff:10.8.0.9"}, false, true}}) {
        asio::io_context io;
        std::vector<asio::ip::address> local;
        for (const auto &text : c.addresses) local.push_back(make_address(text));
        auto net = create(io, local);
        ASSERT_TRUE(net);
        EXPECT_EQ(net->hasV4(), c.v4) << c.addresses.front();
        EXPECT_EQ(net->hasV6(), c.v6) << c.addresses.front();
        net->close();
    }
}

// The source address of a packet that opens a TCP connection (SYN without ACK), or empty.
std::string openerSource(const std::vector<std::uint8_t> &packet) {
    const auto isSyn = [&](std::size_t tcp, std::uint8_t protocol) {
        return protocol == 6 && packet.size() > tcp + 13 && (packet[tcp + 13] & 0x12) == 0x02;
    };
    if (packet.size() >= 20 && packet[0] >> 4 == 4 && isSyn((packet[0] & 0x0F) * 4u, packet[9])) {
        asio::ip::address_v4::bytes_type bytes;
        std::copy_n(packet.begin() + 12, 4, bytes.begin());
        return asio::ip::address_v4(bytes).to_string();
    }
    if (packet.size() >= 40 && packet[0] >> 4 == 6 && isSyn(40, packet[6])) {
        asio::ip::address_v6::bytes_type bytes;
        std::copy_n(packet.begin() + 8, 16, bytes.begin());
        return asio::ip::address_v6(bytes).to_string();
    }
    return {};
}

// lwIP keeps one IPv4 address per interface; a configuration may give several per family, and more
// IPv6 addresses than an interface has slots. All of them take connections, and the connections the
// stack opens leave from the first address of their family.
TEST(TcpOverPair, EveryLocalAddressTakesPacketsAndTheFirstOfAFamilyIsTheSource) {
    const std::vector<std::string> local{"10.8.0.1", "10.8.0.3", "fd00::1", "10.8.0.4",
                                         "fd00::3",  "fd00::4",  "fd00::5", "fd00::6"};
    std::vector<asio::ip::address> addresses;
    for (const auto &text : local) addresses.push_back(make_address(text));
    Pair pair(addresses);
    ASSERT_TRUE(pair.a);
    std::size_t accepted = 0;
    auto listener = TcpListener::listen(pair.a, 7100, [&](std::shared_ptr<TcpConnection> connection) {
        ++accepted;
        connection->close();
    });
    ASSERT_TRUE(listener) << listener.error().text;
    for (const auto &address : addresses) {
        std::optional<std::error_code> dialled;
        pair.b->dialTCP({address, 7100}, std::chrono::seconds(10),
                        [&](std::error_code ec, std::shared_ptr<TcpConnection> connection) {
                            dialled = ec;
                            if (connection) connection->close();
                        });
        ASSERT_TRUE(pair.runUntil([&] { return dialled.has_value(); })) << address;
        EXPECT_FALSE(*dialled) << address << ": " << dialled->message();
    }
    EXPECT_TRUE(pair.runUntil([&] { return accepted == addresses.size(); })) << accepted;

    std::set<std::string> sources;
    pair.aToB->filter = [&](std::vector<std::uint8_t> &packet) {
        if (const auto source = openerSource(packet); !source.empty()) sources.insert(source);
        return true;
    };
    auto [client, server] = pair.connect(7200); // to 10.8.0.2; b listens there for both families
    ASSERT_TRUE(client && server);
    std::optional<std::error_code> dialled;
    pair.a->dialTCP({make_address("fd00::2"), 7200}, std::chrono::seconds(10),
                    [&](std::error_code ec, std::shared_ptr<TcpConnection> connection) {
                        dialled = ec;
                        if (connection) connection->close();
                    });
    ASSERT_TRUE(pair.runUntil([&] { return dialled.has_value(); }));
    EXPECT_FALSE(*dialled);
    EXPECT_EQ(sources, (std::set<std::string>{"10.8.0.1", "fd00::1"}));
}

TEST(NetTun, DiallingAFamilyWithoutAddressFails) {
    asio::io_context io;
    auto net = create(io, {make_address("10.8.0.2")});
    std::optional<std::error_code> result;
    net->dialTCP({make_address("fd00::1"), 80}, std::chrono::seconds(5),
                 [&](std::error_code ec, std::shared_ptr<TcpConnection>) { result = ec; });
    io.poll();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, asio::error::network_unreachable);
    net->close();
}

TEST(NetTun, AnnouncesOneUpEvent) {
    asio::io_context io;
    auto net = create(io, {make_address("10.8.0.2")});
    std::vector<awg::PacketDeviceEvent> seen;
    net->events([&](awg::PacketDeviceEvent event) { seen.push_back(event); });
    io.poll();
    EXPECT_EQ(seen, std::vector{awg::PacketDeviceEvent::up});
    net->close();
}

TEST(NetTun, WriteChoosesTheProtocolByVersion) {
    asio::io_context io;
    auto net = create(io, {make_address("10.8.0.2"), make_address("fd00::2")});
    struct Case {
        std::uint8_t first;
        std::error_code expected;
    };
    for (const Case &c :
         {Case{0x45, {}}, Case{0x60, {}}, Case{0x00, std::make_error_code(std::errc::address_family_not_supported)},
          Case{0x75, std::make_error_code(std::errc::address_family_not_supported)}}) {
        std::vector<std::uint8_t> packet(40, 0);
        packet[0] = c.first;
        EXPECT_EQ(net->write(packet), c.expected) << int(c.first);
    }
    EXPECT_FALSE(net->write({}));
    std::vector<std::uint8_t> oversized(0x10000, 0x45);
    EXPECT_EQ(net->write(oversized), std::errc::message_size);
    net->close();
}

// The SYN offers what bulk transfers rely on: SACK, a window scale that allows the 2 MiB windows,
// and segments as big as the tunnel's MTU leaves room for (fewer packets for the peer to decrypt).
TEST(NetTun, SynOffersSackWindowScalingAndTheBiggestSegments) {
    struct Case {
        const char *local;
        const char *remote;
        int mtu;
        int mss;
    };
    for (const Case &c : {Case{"10.8.0.1", "10.8.0.2", 1420, 1380}, Case{"fd00::1", "fd00::2", 1420, 1360},
                          Case{"10.8.0.1", "10.8.0.2", 1280, 1240}, Case{"fd00::1", "fd00::2", 1280, 1220}}) {
        SCOPED_TRACE(std::string(c.remote) + " at MTU " + std::to_string(c.mtu));
        asio::io_context io;
        auto net = create(io, {make_address(c.local)}, c.mtu);
        ASSERT_TRUE(net);
        net->dialTCP({make_address(c.remote), 80}, std::chrono::seconds(5),
                     [](std::error_code, std::shared_ptr<TcpConnection>) {});
        std::vector<std::uint8_t> syn;
        net->read([&](std::error_code ec, std::span<const std::uint8_t> packet) {
            if (!ec) syn.assign(packet.begin(), packet.end());
        });
        io.poll();
        ASSERT_GE(syn.size(), 40u);
        const std::size_t tcp = (syn[0] >> 4) == 6 ? 40u : (syn[0] & 0x0F) * 4u;
        ASSERT_GE(syn.size(), tcp + 20);
        ASSERT_EQ(syn[tcp + 13] & 0x02, 0x02) << "not a SYN";
        const std::size_t end = std::min(syn.size(), tcp + (syn[tcp + 12] >> 4) * 4u);
        bool sackPermitted = false;
        int windowShift = -1;
        int mss = -1;
        for (std::size_t at = tcp + 20; at < end && syn[at] != 0;) {
            if (syn[at] == 1) {
                ++at;
                continue;
            }
            ASSERT_LT(at + 1, end);
            if (syn[at] == 2) mss = syn[at + 2] << 8 | syn[at + 3];
            if (syn[at] == 3) windowShift = syn[at + 2];
            if (syn[at] == 4) sackPermitted = true;
            ASSERT_GE(syn[at + 1], 2);
            at += syn[at + 1];
        }
        EXPECT_TRUE(sackPermitted);
        EXPECT_GE(windowShift, 5); // 0xFFFF << 5 is just under 2 MiB
        EXPECT_EQ(mss, c.mss);
        net->close();
        io.poll();
    }
}

// A peer's MSS option counts only on its SYN. The stack used to take one from any segment, and a
// smaller MSS arriving while full-size segments waited in its queue made the next write abort the
// process: any server reached through the tunnel could end it.
TEST(NetTun, AnMssOptionAfterTheSynChangesNothing) {
    constexpr std::uint32_t kPeerSequence = 7000;
    constexpr std::uint16_t kWindow = 8 * 1360; // unscaled: the SYN-ACK offers no window scaling
    asio::io_context io;
    auto net = create(io, {make_address("10.8.0.1")});
    ASSERT_TRUE(net);
    std::shared_ptr<TcpConnection> connection;
    net->dialTCP({make_address("10.8.0.2"), 80}, std::chrono::seconds(5),
                 [&](std::error_code ec, std::shared_ptr<TcpConnection> opened) {
                     if (!ec) connection = std::move(opened);
                 });
    std::vector<test::TcpView> sent;
    std::function<void()> collect = [&] {
        net->read([&](std::error_code ec, std::span<const std::uint8_t> packet) {
            if (ec) return;
            if (const auto ip = test::readIpv4({packet.begin(), packet.end()}))
                if (const auto tcp = test::readTcp(*ip)) sent.push_back(*tcp);
            collect();
        });
    };
    collect();
    io.poll();
    io.restart();
    ASSERT_EQ(sent.size(), 1u);
    const test::TcpView syn = sent.front();
    ASSERT_EQ(syn.flags & test::kTcpSyn, test::kTcpSyn);
    const auto fromPeer = [&](std::uint32_t ack, std::uint8_t flags, std::vector<std::uint8_t> options) {
        test::TcpView segment{80,
                              syn.sourcePort,
                              kPeerSequence + ((flags & test::kTcpSyn) ? 0u : 1u),
                              ack,
                              flags,
                              kWindow,
                              std::move(options),
                              {}};
        ASSERT_FALSE(net->write(test::tcpSegment("10.8.0.2", "10.8.0.1", segment)));
        io.poll();
        io.restart();
    };
    fromPeer(syn.sequence + 1, test::kTcpSyn | test::kTcpAck, {2, 4, 0x05, 0x50}); // MSS 1360
    ASSERT_TRUE(connection);

    // Far more than the window: full-size segments go out, the rest waits in the stack's queue.
    const std::vector<std::uint8_t> data(256 * 1024, 0x5a);
    std::function<void()> keepWriting = [&] {
        connection->asyncWriteSome(asio::buffer(data), [&](std::error_code ec, std::size_t) {
            if (!ec) keepWriting();
        });
    };
    keepWriting();
    io.poll();
    io.restart();
    const auto largestPayload = [&](std::size_t from) {
        std::size_t largest = 0;
        for (std::size_t i = from; i < sent.size(); ++i) largest = std::max(largest, sent[i].payload.size());
        return largest;
    };
    ASSERT_EQ(largestPayload(1), 1360u);

    // One segment acknowledged, with an MSS of 64 that only a SYN may set; then two more, which let
    // the writer queue more data behind the full-size segments waiting.
    const std::size_t before = sent.size();
    fromPeer(syn.sequence + 1 + 1360, test::kTcpAck, {2, 4, 0x00, 0x40});
    for (const std::uint32_t acked : {2 * 1360, 3 * 1360}) fromPeer(syn.sequence + 1 + acked, test::kTcpAck, {});
    ASSERT_GE(sent.size(), before + 3) << "the window that opened was not used";
    EXPECT_EQ(largestPayload(before), 1360u);
    connection->close();
    net->close();
    io.poll();
}

TEST(NetTun, ReadAfterCloseFails) {
    asio::io_context io;
    auto net = create(io, {make_address("10.8.0.2")});
    net->close();
    std::optional<std::error_code> result;
    net->read([&](std::error_code ec, std::span<const std::uint8_t>) { result = ec; });
    io.poll();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, std::errc::bad_file_descriptor);
}

class OverPair : public ::testing::TestWithParam<const char *> {};

// Bulk data one way (more than a window), a half-close, then the answer the other way.
TEST_P(OverPair, BothDirectionsAcrossAHalfClose) {
    Pair pair;
    const auto request = std::make_shared<const std::vector<std::uint8_t>>(pattern(5 * 1024 * 1024 + 17, 1));
    const auto answer = std::make_shared<const std::vector<std::uint8_t>>(pattern(300 * 1024 + 3, 9));
    auto serverGot = std::make_shared<std::vector<std::uint8_t>>();
    auto clientGot = std::make_shared<std::vector<std::uint8_t>>();
    std::optional<std::error_code> serverRead, serverWrote, clientRead, clientWrote;

    auto listener = TcpListener::listen(pair.b, 7000, [&](std::shared_ptr<TcpConnection> accepted) {
        receiveAll(accepted, serverGot, [&, accepted](std::error_code ec) {
            serverRead = ec;
            sendAll(accepted, answer, 0, [&](std::error_code ec) { serverWrote = ec; });
        });
    });
    ASSERT_TRUE(listener) << listener.error().text;
    std::shared_ptr<TcpConnection> client;
    std::optional<std::error_code> dialled;
    pair.a->dialTCP({make_address(GetParam()), 7000}, std::chrono::seconds(30),
                    [&](std::error_code ec, std::shared_ptr<TcpConnection> connection) {
                        dialled = ec;
                        client = connection;
                    });
    ASSERT_TRUE(pair.runUntil([&] { return dialled.has_value(); }));
    ASSERT_FALSE(*dialled) << dialled->message();
    sendAll(client, request, 0, [&](std::error_code ec) { clientWrote = ec; });
    receiveAll(client, clientGot, [&](std::error_code ec) { clientRead = ec; });

    ASSERT_TRUE(pair.runUntil([&] { return clientRead && serverWrote; }));
    EXPECT_FALSE(*clientWrote);
    EXPECT_FALSE(*serverRead);
    EXPECT_FALSE(*serverWrote);
    EXPECT_FALSE(*clientRead);
    EXPECT_TRUE(*serverGot == *request) << serverGot->size();
    EXPECT_TRUE(*clientGot == *answer) << clientGot->size();
}

INSTANTIATE_TEST_SUITE_P(Families, OverPair, ::testing::Values("10.8.0.2", "fd00::2"));

// More than 64 KiB waits in the receiver before anyone reads: none of it may be lost.
TEST(TcpOverPair, AReaderThatStartsLateGetsAllTheWindowHeld) {
    Pair pair;
    const auto request = std::make_shared<const std::vector<std::uint8_t>>(pattern(1024 * 1024 + 5, 4));
    const auto [client, accepted] = pair.connect(7002);
    ASSERT_TRUE(client && accepted);
    std::optional<std::error_code> wrote, read;
    sendAll(client, request, 0, [&](std::error_code ec) { wrote = ec; });
    // Let the stacks move the data into the receiver's window before the first read.
    pair.io.run_for(std::chrono::milliseconds(500));
    auto got = std::make_shared<std::vector<std::uint8_t>>();
    receiveAll(accepted, got, [&](std::error_code ec) { read = ec; });
    ASSERT_TRUE(pair.runUntil([&] { return read.has_value(); }));
    EXPECT_FALSE(*read);
    EXPECT_TRUE(*got == *request) << got->size();
}

// Where the TCP header of an IPv4 packet starts, if it holds one.
std::optional<std::size_t> tcpHeader(std::span<const std::uint8_t> packet) {
    if (packet.size() < 40 || packet[0] >> 4 != 4 || packet[9] != 6) return std::nullopt;
    const std::size_t ipHeader = (packet[0] & 0x0Fu) * 4u;
    const std::size_t total = std::size_t{packet[2]} << 8 | packet[3];
    if (total > packet.size() || ipHeader + 20 > total) return std::nullopt;
    return ipHeader;
}

std::uint16_t read16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

// The sequence number of a TCP segment that carries data.
std::optional<std::uint32_t> dataSequence(std::span<const std::uint8_t> packet) {
    const auto tcp = tcpHeader(packet);
    if (!tcp || *tcp + (packet[*tcp + 12] >> 4) * 4u >= read16(packet, 2)) return std::nullopt;
    return std::uint32_t{read16(packet, *tcp + 4)} << 16 | read16(packet, *tcp + 6);
}

// Raises the window a segment announces, mending the checksum (RFC 1624).
void widenWindow(std::vector<std::uint8_t> &packet, std::size_t tcp, std::uint16_t by) {
    const std::uint16_t window = read16(packet, tcp + 14);
    const auto widened = static_cast<std::uint16_t>(std::min(0xFFFF, window + by));
    std::uint32_t sum =
        static_cast<std::uint16_t>(~read16(packet, tcp + 16)) + static_cast<std::uint16_t>(~window) + widened;
    sum = (sum & 0xFFFF) + (sum >> 16);
    sum = (sum & 0xFFFF) + (sum >> 16);
    const auto checksum = static_cast<std::uint16_t>(~sum);
    packet[tcp + 14] = static_cast<std::uint8_t>(widened >> 8);
    packet[tcp + 15] = static_cast<std::uint8_t>(widened);
    packet[tcp + 16] = static_cast<std::uint8_t>(checksum >> 8);
    packet[tcp + 17] = static_cast<std::uint8_t>(checksum);
}

// A 600 KiB upload from a to b over a path with 20 ms of latency each way, to a receiver whose window
// grows with every acknowledgement (as Linux's does while it tunes its buffer). `drop` says how many
// transmissions of the n-th segment (counted by first transmission) the path loses. Returns the times
// each segment was sent, in the order of first transmission; fails the test unless b gets all the data.
std::vector<int> uploadThroughLosses(const std::map<std::size_t, int> &drop) {
    Pair pair;
    std::map<std::uint32_t, std::size_t> indexOf; // by sequence number
    std::vector<int> sends;
    pair.aToB->latency = pair.bToA->latency = std::chrono::milliseconds(20);
    pair.aToB->filter = [&](std::vector<std::uint8_t> &packet) {
        const auto sequence = dataSequence(packet);
        if (!sequence) return true;
        const auto [at, first] = indexOf.emplace(*sequence, sends.size());
        if (first) sends.push_back(0);
        const int times = ++sends[at->second];
        const auto rule = drop.find(at->second);
        return rule == drop.end() || times > rule->second;
    };
    std::uint16_t growth = 0;
    pair.bToA->filter = [&](std::vector<std::uint8_t> &packet) {
        if (const auto tcp = tcpHeader(packet)) widenWindow(packet, *tcp, growth = (growth + 1) % 1024);
        return true;
    };
    const auto request = std::make_shared<const std::vector<std::uint8_t>>(pattern(600 * 1024, 6));
    const auto [client, accepted] = pair.connect(7003);
    if (!client || !accepted) return sends;
    std::optional<std::error_code> wrote, read;
    auto got = std::make_shared<std::vector<std::uint8_t>>();
    sendAll(client, request, 0, [&](std::error_code ec) { wrote = ec; });
    receiveAll(accepted, got, [&](std::error_code ec) { read = ec; });
    EXPECT_TRUE(pair.runUntil([&] { return read.has_value(); })) << "b got " << got->size() << " bytes";
    EXPECT_EQ(read, std::error_code{});
    EXPECT_TRUE(*got == *request) << got->size();
    return sends;
}

// Several segments of one window lost: the sender learns of each from the receiver's SACK blocks and
// resends just those, without waiting for a timeout that would resend everything after them.
TEST(TcpOverPair, LossesInOneWindowResendOnlyWhatWasLost) {
    const std::map<std::size_t, int> drop = {{40, 1}, {43, 1}, {46, 1}, {300, 1}, {305, 1}, {310, 1}};
    const auto sends = uploadThroughLosses(drop);
    std::set<std::size_t> resent;
    for (std::size_t index = 0; index < sends.size(); ++index) {
        if (sends[index] > 1) resent.insert(index);
        EXPECT_LE(sends[index], 2) << "segment " << index;
    }
    EXPECT_EQ(resent, (std::set<std::size_t>{40, 43, 46, 300, 305, 310}));
}

// Retransmissions lost as well, among many losses: the timeout resends the oldest hole first, even
// while holes found by SACK still wait in the send queue.
TEST(TcpOverPair, LostRetransmissionsAreRepaired) {
    std::map<std::size_t, int> drop;
    for (std::size_t index = 40; index < 240; index += 7) drop[index] = 1;
    for (std::size_t index : {40, 96, 152}) drop[index] = 2;
    const auto sends = uploadThroughLosses(drop);
    for (const auto &[index, times] : drop) EXPECT_GT(sends.at(index), times) << "segment " << index;
}

// Data still queued for the reader when both sides have closed. lwIP ends such a connection by
// itself after TIME-WAIT, without a callback; the late read and the late close must not reach what
// it freed, which by then may be the next connection's.
enum class Closing { WeFirst, AtOnce, PeerFirst };
enum class Then { Read, Close };

TEST(TcpOverPair, AnswersQueuedBeforeBothSidesClosedOutliveTimeWait) {
    Pair pair; // outlives the connections of the cases
    struct Case {
        Closing closing;
        Then then;
        std::shared_ptr<TcpConnection> ours, peer;
        std::shared_ptr<const std::vector<std::uint8_t>> answer;
    };
    std::vector<Case> cases;
    for (Closing closing : {Closing::WeFirst, Closing::AtOnce, Closing::PeerFirst})
        for (Then then : {Then::Read, Then::Close}) cases.push_back({closing, then, {}, {}, {}});

    std::uint16_t port = 7100;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Case &c = cases[i];
        std::tie(c.ours, c.peer) = pair.connect(port++);
        ASSERT_TRUE(c.ours && c.peer);
        c.answer =
            std::make_shared<const std::vector<std::uint8_t>>(pattern(48 * 1024 + i, static_cast<std::uint8_t>(i)));
        if (c.closing == Closing::WeFirst) {
            ASSERT_FALSE(c.ours->shutdownSend());
            std::array<std::uint8_t, 16> chunk;
            std::optional<std::error_code> sawFin;
            c.peer->asyncReadSome(asio::buffer(chunk), [&](std::error_code ec, std::size_t) { sawFin = ec; });
            ASSERT_TRUE(pair.runUntil([&] { return sawFin.has_value(); }));
            ASSERT_EQ(*sawFin, asio::error::eof);
        }
        // The answer fits the send buffer, so its FIN leaves in this turn of the loop.
        sendAll(c.peer, c.answer, 0, [](std::error_code ec) { EXPECT_FALSE(ec) << ec.message(); });
        if (c.closing == Closing::AtOnce) ASSERT_FALSE(c.ours->shutdownSend());
    }
    pair.io.run_for(std::chrono::milliseconds(500));
    for (Case &c : cases)
        if (c.closing == Closing::PeerFirst) ASSERT_FALSE(c.ours->shutdownSend());

    const auto late = std::chrono::steady_clock::now() + timeWaitSpan() + std::chrono::seconds(1);
    ASSERT_TRUE(pair.runUntil([&] { return std::chrono::steady_clock::now() >= late; }));

    for (Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "closing " << static_cast<int>(c.closing) << ", then "
                                        << static_cast<int>(c.then));
        // Opened where the old connection's memory may be handed out again.
        const auto [next, nextPeer] = pair.connect(port++);
        ASSERT_TRUE(next && nextPeer);
        if (c.then == Then::Read) {
            auto got = std::make_shared<std::vector<std::uint8_t>>();
            std::optional<std::error_code> read;
            receiveAll(c.ours, got, [&](std::error_code ec) { read = ec; });
            ASSERT_TRUE(pair.runUntil([&] { return read.has_value(); }));
            EXPECT_FALSE(*read) << read->message();
            EXPECT_TRUE(*got == *c.answer) << got->size() << " of " << c.answer->size() << " bytes";
        } else {
            c.ours->close();
        }
        const auto request = std::make_shared<const std::vector<std::uint8_t>>(pattern(3000, 5));
        auto got = std::make_shared<std::vector<std::uint8_t>>();
        std::optional<std::error_code> wrote, read;
        sendAll(next, request, 0, [&](std::error_code ec) { wrote = ec; });
        receiveAll(nextPeer, got, [&](std::error_code ec) { read = ec; });
        ASSERT_TRUE(pair.runUntil([&] { return wrote && read; })) << "the next connection stalled";
        EXPECT_FALSE(*wrote) << wrote->message();
        EXPECT_FALSE(*read) << read->message();
        EXPECT_TRUE(*got == *request) << got->size();
    }
}

TEST(TcpOverPairDial, RefusedPortResets) {
    Pair pair;
    std::optional<std::error_code> dialled;
    pair.a->dialTCP({make_address("10.8.0.2"), 7001}, std::chrono::seconds(30),
                    [&](std::error_code ec, std::shared_ptr<TcpConnection>) { dialled = ec; });
    ASSERT_TRUE(pair.runUntil([&] { return dialled.has_value(); }));
    EXPECT_EQ(*dialled, asio::error::connection_reset);
}

TEST(TcpOverPairDial, DeadlineEndsADialNobodyAnswers) {
    Pair pair;
    pair.cut();
    std::optional<std::error_code> dialled;
    pair.a->dialTCP({make_address("10.8.0.2"), 7000}, std::chrono::milliseconds(300),
                    [&](std::error_code ec, std::shared_ptr<TcpConnection>) { dialled = ec; });
    ASSERT_TRUE(pair.runUntil([&] { return dialled.has_value(); }));
    EXPECT_EQ(*dialled, asio::error::timed_out);
}

} // namespace
} // namespace burrowd::netstack

namespace burrowd::netstack {
namespace {

// A connected socket on one stack and an answering one on the other, for each family.
TEST_P(OverPair, UdpConnectedSocketGetsItsAnswer) {
    Pair pair;
    const auto server = make_address(GetParam());
    auto echo = UdpSocket::open(pair.b, {server, 5300}, {});
    ASSERT_TRUE(echo) << echo.error().text;
    auto client = UdpSocket::open(pair.a, {}, {server, 5300});
    ASSERT_TRUE(client) << client.error().text;

    std::array<std::uint8_t, 2048> echoBuffer{}, clientBuffer{};
    std::optional<std::size_t> answered;
    (*echo)->asyncReceive(asio::buffer(echoBuffer),
                          [&](std::error_code ec, std::size_t n, asio::ip::udp::endpoint sender) {
                              ASSERT_FALSE(ec);
                              std::reverse(echoBuffer.begin(), echoBuffer.begin() + static_cast<std::ptrdiff_t>(n));
                              EXPECT_FALSE((*echo)->sendTo(std::span(echoBuffer).first(n), sender));
                          });
    (*client)->asyncReceive(asio::buffer(clientBuffer),
                            [&](std::error_code ec, std::size_t n, asio::ip::udp::endpoint sender) {
                                EXPECT_FALSE(ec);
                                EXPECT_EQ(sender, asio::ip::udp::endpoint(server, 5300));
                                answered = n;
                            });
    const auto request = pattern(1000, 3);
    ASSERT_FALSE((*client)->send(request));
    ASSERT_TRUE(pair.runUntil([&] { return answered.has_value(); }));
    ASSERT_EQ(*answered, request.size());
    EXPECT_TRUE(std::equal(request.rbegin(), request.rend(), clientBuffer.begin()));
}

TEST(UdpSocket, FamilyWithoutAddressHasNoRoute) {
    asio::io_context io;
    auto net = create(io, {make_address("10.8.0.2")});
    EXPECT_FALSE(UdpSocket::open(net, {}, {make_address("fd00::1"), 53}));
    net->close();
}

} // namespace
} // namespace burrowd::netstack
