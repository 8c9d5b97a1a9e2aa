// The SOCKS5 server on loopback, dialling through a user-space stack wired to a second one that holds
// the destinations (support/stack_pair.h).
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "socks/socks_server.h"
#include "support/on_loop.h"
#include "support/process_counts.h"
#include "support/socks_client.h"
#include "support/stack_pair.h"
#include "support/udp_sockets.h"

// After asio: lwIP's headers define macros that clash with its names.
#include <lwip/priv/tcp_priv.h>
#include <lwip/udp.h>

namespace burrowd::socks {
namespace {

using namespace std::chrono_literals;
using test::Bytes;
using test::openDescriptors;
using test::SocksClient;
using test::stackConnections;

SocksTimings shortTimings() {
    SocksTimings timings;
    timings.negotiation = 1s;
    timings.connect = 400ms;
    timings.udpResolve = 3s;
    timings.answerIdle = 300ms;
    timings.resolver.exchange = 1s;
    return timings;
}

class SocksTest : public testing::Test {
protected:
    virtual std::unique_ptr<test::StackPair> makePair() { return std::make_unique<test::StackPair>(); }
    void SetUp() override {
        pair_ = makePair();
        onLoop(pair_->io(), [&] {
            auto made = SocksServer::newSocksServer(pair_->io(), "127.0.0.1:0", pair_->nearNet(), shortTimings());
            ASSERT_TRUE(made) << made.error().text;
            server = *made;
            server->serve();
        });
        ASSERT_TRUE(server);
        port = server->localEndpoint().port();
    }
    void TearDown() override {
        onLoop(pair_->io(), [&] {
            if (server) server->close();
        });
        server.reset();
        pair_.reset();
    }

    std::unique_ptr<test::StackPair> pair_;
    std::shared_ptr<SocksServer> server;
    std::uint16_t port = 0;
};

struct Negotiation {
    const char *name;
    Bytes sent;
    Bytes answered; // everything before the server closes
};

class SocksNegotiation : public SocksTest, public testing::WithParamInterface<Negotiation> {};

TEST_P(SocksNegotiation, AnswersOnlyWhatItMustThenCloses) {
    SocksClient client(port);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send(GetParam().sent));
    const auto rest = client.receiveToEnd(5s);
    EXPECT_TRUE(rest.ended);
    EXPECT_EQ(rest.bytes, GetParam().answered);
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto &part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SocksNegotiation,
    testing::Values(Negotiation{"Version4Greeting", {4, 1, 0, 0, 80, 10, 8, 0, 2}, {}},
                    Negotiation{"SilentAfterGreeting", {5, 1, 0}, {5, 0}},
                    Negotiation{"RequestVersion4", {5, 1, 0, 4, 1, 0, 1, 10, 8, 0, 2, 0, 7}, {5, 0}},
                    Negotiation{"AddressType5", {5, 1, 0, 5, 1, 0, 5, 10, 8, 0, 2, 0, 7}, {5, 0}},
                    Negotiation{"ShortAddress", {5, 1, 0, 5, 1, 0, 1, 10, 8}, {5, 0}},
                    Negotiation{"BindWithOnlyPasswordOffered",
                                {5, 1, 2, 5, 2, 0, 1, 10, 8, 0, 2, 0, 7},
                                concat({{5, 0}, test::plainReply(7)})},
                    Negotiation{
                        "UnknownCommand", {5, 2, 0, 1, 5, 9, 0, 3, 0, 0, 7}, concat({{5, 0}, test::plainReply(7)})}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SocksTest, SilentClientIsClosedAtTheNegotiationDeadline) {
    SocksClient client(port);
    ASSERT_TRUE(client.connected());
    const auto rest = client.receiveToEnd(5s);
    EXPECT_TRUE(rest.ended);
    EXPECT_TRUE(rest.bytes.empty());
}

// UDP sockets open on the stacks.
std::size_t stackUdpSockets(asio::io_context &io) {
    return onLoop(io, [] {
        std::size_t count = 0;
        for (const udp_pcb *pcb = udp_pcbs; pcb; pcb = pcb->next) ++count;
        return count;
    });
}

// Bounded: what the server ends on a timer of its own ends in real time.
bool eventually(const std::function<bool()> &condition) {
    for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
        if (condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

struct Hostile {
    const char *name;
    std::function<void(SocksClient &)> act;
    bool leftOpen; // the client stays and says nothing more: the server has to end it
};

// Clients that stop halfway, send garbage or vanish at every step leave no socket behind, on
// either side of burrowd, and the server goes on serving.
TEST_F(SocksTest, HostileClientsLeaveNothingOpen) {
    const auto descriptors = openDescriptors();
    const auto connections = stackConnections(pair_->io());
    const Bytes echo = test::ipv4Address("10.8.0.2", 7);
    // Greeting and CONNECT request in one go, without waiting for the answers.
    const auto greetAndConnect = [](const Bytes &address) {
        Bytes bytes{5, 1, 0, 5, 1, 0};
        bytes.insert(bytes.end(), address.begin(), address.end());
        return bytes;
    };
    const Bytes connectToEcho = greetAndConnect(echo);
    const Bytes connectToNobody = greetAndConnect(test::ipv4Address("10.8.0.99", 7)); // answered at the deadline
    Bytes garbage(64);
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<std::uint8_t>(i * 37 + 11);
    const std::vector<Hostile> kinds{
        {"PartialGreeting", [](SocksClient &c) { c.send(Bytes{5}); }, true},
        {"GreetingOnly",
         [](SocksClient &c) {
             c.send(Bytes{5, 1, 0});
         },
         true},
        {"PartialRequest",
         [](SocksClient &c) {
             c.send(Bytes{5, 1, 0, 5, 1, 0, 1, 10, 8});
         },
         true},
        {"Garbage", [&](SocksClient &c) { c.send(garbage); }, false},
        {"GoneWhileDialling",
         [&](SocksClient &c) {
             c.send(connectToEcho);
             c.close();
         },
         false},
        {"GoneWhileDiallingNobody",
         [&](SocksClient &c) {
             c.send(connectToNobody);
             c.close();
         },
         false},
        {"GoneMidRelay",
         [&](SocksClient &c) {
             EXPECT_EQ(c.request(1, echo), test::plainReply(0));
             c.send(std::string(100000, 'x'));
             c.close();
         },
         false},
        {"GoneWithAnAssociation",
         [](SocksClient &c) {
             const auto reply = c.request(3, test::ipv4Address("0.0.0.0", 0));
             EXPECT_TRUE(reply && (*reply)[1] == 0) << "the association was not granted";
             c.close();
         },
         false},
    };
    {
        std::vector<std::unique_ptr<SocksClient>> silent;
        for (int round = 0; round < 10; ++round) {
            for (const auto &kind : kinds) {
                SCOPED_TRACE(kind.name);
                auto client = std::make_unique<SocksClient>(port);
                ASSERT_TRUE(client->connected());
                kind.act(*client);
                if (kind.leftOpen) silent.push_back(std::move(client));
            }
        }
        for (auto &client : silent) EXPECT_TRUE(client->receiveToEnd(5s).ended);
    }
    const auto settle = [&](auto done) {
        for (int i = 0; i < 100 && !done(); ++i) std::this_thread::sleep_for(100ms);
        return done();
    };
    EXPECT_TRUE(settle([&] { return openDescriptors() <= descriptors; }))
        << openDescriptors() << " descriptors open, " << descriptors << " before";
    EXPECT_TRUE(settle([&] { return stackConnections(pair_->io()) <= connections; }))
        << stackConnections(pair_->io()) << " stack connections, " << connections << " before";

    SocksClient client(port);
    ASSERT_EQ(client.request(1, echo), test::plainReply(0));
    ASSERT_TRUE(client.send(std::string("still here")));
    client.shutdownSend();
    const auto rest = client.receiveToEnd(5s);
    EXPECT_EQ(std::string(rest.bytes.begin(), rest.bytes.end()), "still here");
}

struct Destination {
    const char *name;
    Bytes address;
};

class SocksConnect : public SocksTest, public testing::WithParamInterface<Destination> {};

TEST_P(SocksConnect, RelaysBothWaysAcrossAHalfClose) {
    SocksClient client(port);
    ASSERT_EQ(client.request(1, GetParam().address), test::plainReply(0));
    // The destination answers only after it saw our end of stream, so the reply has to flow after our half-close.
    const std::string message(100000, 'x');
    ASSERT_TRUE(client.send(message));
    client.shutdownSend();
    const auto rest = client.receiveToEnd(10s);
    EXPECT_TRUE(rest.ended);
    EXPECT_EQ(rest.bytes.size(), message.size());
    EXPECT_EQ(std::string(rest.bytes.begin(), rest.bytes.end()), message);
}

INSTANTIATE_TEST_SUITE_P(Cases, SocksConnect,
                         testing::Values(Destination{"IPv4", test::ipv4Address("10.8.0.2", 7)},
                                         Destination{"Name", test::nameAddress("host.test", 7)},
                                         Destination{"MappedIPv4", test::ipv6Address("::ffff:10.8.0.2", 7)},
                                         Destination{"IPv6", test::ipv6Address("fd00::2", 7)}),
                         [](const auto &info) { return std::string(info.param.name); });

class SocksConnectFailure : public SocksTest, public testing::WithParamInterface<Destination> {};

TEST_P(SocksConnectFailure, AnswersHostUnreachableAndCloses) {
    SocksClient client(port);
    ASSERT_EQ(client.request(1, GetParam().address), test::plainReply(4));
    EXPECT_TRUE(client.receiveToEnd(5s).ended);
}

INSTANTIATE_TEST_SUITE_P(Cases, SocksConnectFailure,
                         testing::Values(Destination{"NameDoesNotExist", test::nameAddress("gone.test", 7)},
                                         Destination{"EmptyName", test::nameAddress("", 7)},
                                         Destination{"Refused", test::ipv4Address("10.8.0.2", 9)},
                                         Destination{"NoAnswerUntilTheDeadline", test::ipv4Address("10.8.0.99", 7)}),
                         [](const auto &info) { return std::string(info.param.name); });

class SocksWithoutIPv6 : public SocksTest {
protected:
    std::unique_ptr<test::StackPair> makePair() override {
        return std::make_unique<test::StackPair>(std::vector{asio::ip::make_address("10.8.0.2")},
                                                 std::vector{asio::ip::make_address("10.8.0.1")});
    }
};

TEST_F(SocksWithoutIPv6, ConnectToIPv6FailsAndNamesResolveToIPv4) {
    SocksClient toV6(port);
    EXPECT_EQ(toV6.request(1, test::ipv6Address("fd00::2", 7)), test::plainReply(4));
    SocksClient byName(port);
    ASSERT_EQ(byName.request(1, test::nameAddress("host.test", 7)), test::plainReply(0));
    byName.send("ok");
    byName.shutdownSend();
    EXPECT_EQ(byName.receiveToEnd(5s).bytes, Bytes({'o', 'k'}));
}

// The UDP side of an association, from a plain loopback socket.
class SocksUdp : public SocksTest {
protected:
    void associate() {
        control = std::make_unique<SocksClient>(port);
        const auto answer = control->request(3, test::ipv4Address("0.0.0.0", 0));
        ASSERT_TRUE(answer);
        ASSERT_EQ(Bytes(answer->begin(), answer->begin() + 8), Bytes({5, 0, 0, 1, 127, 0, 0, 1}));
        relayPort = static_cast<std::uint16_t>((*answer)[8] << 8 | (*answer)[9]);
        ASSERT_NE(relayPort, 0);
    }
    std::optional<Bytes> roundTrip(const Bytes &header, const std::string &payload,
                                   std::chrono::milliseconds wait = 3s) {
        Bytes datagram = header;
        datagram.insert(datagram.end(), payload.begin(), payload.end());
        local.sendTo(relayPort, datagram);
        auto answer = local.next(wait);
        if (!answer) return std::nullopt;
        return Bytes(answer->begin(), answer->end());
    }

    std::unique_ptr<SocksClient> control;
    std::uint16_t relayPort = 0;
    test::UdpCapture local;
};

Bytes withPayload(Bytes header, const std::string &payload) {
    header.insert(header.end(), payload.begin(), payload.end());
    return header;
}

TEST_F(SocksUdp, RelaysDatagramsAndWrapsAnswersWithTheResolvedAddress) {
    ASSERT_NO_FATAL_FAILURE(associate());
    const Bytes byAddress{0, 0, 0, 1, 10, 8, 0, 2, 0, 7};
    EXPECT_EQ(roundTrip(byAddress, "one"), withPayload(byAddress, "one"));
    // Answers for a named destination carry its address, never the name.
    Bytes byName{0, 0, 0, 3, 9};
    for (char c : std::string("host.test")) byName.push_back(static_cast<std::uint8_t>(c));
    byName.insert(byName.end(), {0, 7});
    EXPECT_EQ(roundTrip(byName, "two"), withPayload(byAddress, "two"));
    const Bytes byIPv6{0, 0, 0, 4, 0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 7};
    EXPECT_EQ(roundTrip(byIPv6, "three"), withPayload(byIPv6, "three"));
}

TEST_F(SocksUdp, DropsFragmentsAndBadHeadersButGoesOn) {
    ASSERT_NO_FATAL_FAILURE(associate());
    for (const Bytes &bad : {Bytes{0, 0, 1, 1, 10, 8, 0, 2, 0, 7, 'f', 'r', 'a', 'g'}, Bytes{0, 0, 0, 3, 0, 0, 7, 'e'},
                             Bytes{0, 0, 0, 9, 10, 8, 0, 2, 0, 7, 't'}, Bytes{0, 0, 0, 1, 10, 8}})
        local.sendTo(relayPort, bad);
    // Sent after them to the same echo: the first answer being its own means none of them went through.
    const Bytes good{0, 0, 0, 1, 10, 8, 0, 2, 0, 7};
    EXPECT_EQ(roundTrip(good, "after"), withPayload(good, "after"));
    EXPECT_EQ(pair_->echoSenderPorts().size(), 1u) << "the echo heard only the good one";
}

TEST_F(SocksUdp, AnIdleDestinationGetsANewSocketNextTime) {
    ASSERT_NO_FATAL_FAILURE(associate());
    const std::size_t sockets = stackUdpSockets(pair_->io());
    const Bytes good{0, 0, 0, 1, 10, 8, 0, 2, 0, 7};
    EXPECT_EQ(roundTrip(good, "first"), withPayload(good, "first"));
    EXPECT_EQ(stackUdpSockets(pair_->io()), sockets + 1) << "the destination's socket";
    EXPECT_EQ(roundTrip(good, "soon"), withPayload(good, "soon"));
    ASSERT_TRUE(eventually([&] { return stackUdpSockets(pair_->io()) == sockets; })) << "closed once idle";
    EXPECT_EQ(roundTrip(good, "again"), withPayload(good, "again"));
    const auto ports = pair_->echoSenderPorts();
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[1], ports[0]) << "one socket while the lane is busy";
    EXPECT_NE(ports[2], ports[0]) << "a new socket after the idle time";
}

TEST_F(SocksUdp, ClosingTheControlConnectionEndsTheAssociation) {
    ASSERT_NO_FATAL_FAILURE(associate());
    const Bytes good{0, 0, 0, 1, 10, 8, 0, 2, 0, 7};
    ASSERT_EQ(roundTrip(good, "before"), withPayload(good, "before"));
    const std::size_t descriptors = openDescriptors();
    control->close();
    // Ours, the server's end of it and the association's relay socket.
    ASSERT_TRUE(eventually([&] { return openDescriptors() <= descriptors - 3; })) << openDescriptors();
    EXPECT_TRUE(test::refusesDatagrams(relayPort)) << "the relay's port is closed";
}

TEST_F(SocksUdp, ClosingTheServerEndsTheAssociationAndItsControlConnection) {
    ASSERT_NO_FATAL_FAILURE(associate());
    onLoop(pair_->io(), [&] { server->close(); });
    EXPECT_TRUE(control->receiveToEnd(3s).ended);
    EXPECT_TRUE(eventually([&] { return test::refusesDatagrams(relayPort); })) << "the relay's port is closed";
}

} // namespace
} // namespace burrowd::socks
