/*
 * Tests Tunnel's start and stop. start takes a config text and a listen address, builds a packet
 * stack through the factory given to the constructor, then sets up the device and a SOCKS
 * listener. The fixture's factory records the MTU and address count it was given, can be told to
 * refuse, and keeps each stack it built. This lets a test check that a stop, a restart or a failed
 * start closed that stack. The Status that start returns carries the failing step's message, and a
 * second start stops the running tunnel first.
 */
#include <gtest/gtest.h>

#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <thread>

#include "awg/messages.h"
#include "support/config_files.h"
#include "support/keys.h"
#include "support/loop_thread.h"
#include "support/test_device.h"
#include "support/udp_sockets.h"
#include "tunnel.h"

namespace burrowd {
namespace {

using namespace std::chrono_literals;
using test::exampleConfig;

// Keeps every stack it made, to see that failed or stopped starts closed theirs.
class TunnelTest : public testing::Test {
protected:
    // The lambda runs inside start. Returning an Error makes start fail with a "netstack: "
    // prefix. Only stacks that were actually created are pushed to made, so made.size() counts how
    // many starts got as far as the stack.
    TunnelTest()
        : tunnel(
              awg::Logger(),
              [this](asio::io_context &io, const Parsed &parsed, int mtu) -> Result<std::shared_ptr<netstack::NetTun>> {
                  if (failPackets) return Error{"stack refused"};
                  lastMtu = mtu;
                  lastAddresses = parsed.addresses.size();
                  auto net = createStack(io, parsed, mtu);
                  if (net) made.push_back(*net);
                  return net;
              }) {}

    // Where nothing connects, the system's choice of port.
    static constexpr const char *kAnyPort = "127.0.0.1:0";

    // The config's Endpoint points at this socket, so the device's handshake messages can be read
    // from it.
    test::UdpCapture peer;
    bool failPackets = false;
    int lastMtu = 0;
    std::size_t lastAddresses = 0;
    Tunnel tunnel;
    // After the tunnel, so that the stacks go before the event loop their timers belong to.
    std::vector<std::shared_ptr<netstack::NetTun>> made;
};

TEST_F(TunnelTest, StartsStopsAndStopsAgain) {
    const test::ListenAttempt started =
        test::listenOnFreshPort([&](const std::string &address) -> std::optional<std::string> {
            const Status status = tunnel.start(exampleConfig(peer.port(), "MTU = 1400\n"), address);
            if (status) return std::nullopt;
            return status.error().text;
        });
    ASSERT_FALSE(started.failure) << *started.failure;
    EXPECT_TRUE(tunnel.running());
    // The config's "MTU = 1400" reaches the factory unchanged, and exampleConfig carries exactly
    // one address.
    EXPECT_EQ(lastMtu, 1400);
    EXPECT_EQ(lastAddresses, 1u);
    // The port accepts connections while the tunnel runs.
    asio::io_context io;
    asio::ip::tcp::socket client(io);
    std::error_code ec;
    client.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), started.port), ec);
    EXPECT_FALSE(ec) << ec.message();
    // The device is taken before stop, so it can still be checked after the tunnel has let go of
    // it.
    const auto device = tunnel.device();
    tunnel.stop();
    EXPECT_FALSE(tunnel.running());
    EXPECT_TRUE(made.back()->closed());
    // configure returns true on success, as the other tests assert, so false here shows the
    // stopped device refuses settings.
    EXPECT_FALSE(device->configure("jc=1\n")) << "the stopped device is closed";
    // A stop on a tunnel that is not running must be harmless and leave it stopped.
    tunnel.stop();
    EXPECT_FALSE(tunnel.running());
}

TEST_F(TunnelTest, StartingAgainStopsTheRunningTunnel) {
    ASSERT_TRUE(tunnel.start(exampleConfig(peer.port()), kAnyPort));
    ASSERT_TRUE(tunnel.start(exampleConfig(peer.port()), kAnyPort));
    ASSERT_EQ(made.size(), 2u);
    // The second start closed the first stack when it stopped the running tunnel, and it kept its
    // own stack open.
    EXPECT_TRUE(made[0]->closed());
    EXPECT_FALSE(made[1]->closed());
}

TEST_F(TunnelTest, TheDeviceStartsItsHandshakeOnItsOwn) {
    // PersistentKeepalive makes the device start a handshake with no traffic. The 148 bytes are a
    // plain initiation with no padding in front.
    ASSERT_TRUE(tunnel.start(exampleConfig(peer.port(), "", "PersistentKeepalive = 25\n"), kAnyPort));
    const auto initiation = peer.next(std::chrono::seconds(2));
    ASSERT_TRUE(initiation);
    EXPECT_EQ(initiation->size(), 148u);
}

// packetDeviceMade says whether start got as far as building a stack before failing. In the cases
// below it is false for errors in parsing the file, and true for errors raised later in the AWG
// configuration step.
struct StartFailure {
    const char *name;
    std::string config;
    std::string message;
    bool packetDeviceMade;
};

class TunnelStartFailure : public TunnelTest, public testing::WithParamInterface<StartFailure> {};

TEST_P(TunnelStartFailure, ReportsTheStepAndLeavesNothingRunning) {
    const Status started = tunnel.start(GetParam().config, kAnyPort);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().text, GetParam().message);
    EXPECT_FALSE(tunnel.running());
    // A case that built a stack must have closed it again, and one that failed earlier built none.
    ASSERT_EQ(made.size(), GetParam().packetDeviceMade ? 1u : 0u);
    if (!made.empty()) {
        EXPECT_TRUE(made[0]->closed());
    }
}

// Each case is named after its name field. In the cases, Endpoint written before PublicKey is
// rejected as an interface key, and S2 = 1200 fails against an MTU of 1280.
INSTANTIATE_TEST_SUITE_P(
    Cases, TunnelStartFailure,
    testing::Values(
        StartFailure{"EmptyFile", "", "нет Address в [Interface]", false},
        StartFailure{"BadKey", "[Interface]\nPrivateKey = abc\n", "PrivateKey: ключ должен быть 32 байта в base64",
                     false},
        StartFailure{
            "PeerKeyBeforePublicKey",
            "[Interface]\nAddress = 10.8.0.2\n[Peer]\nEndpoint = 127.0.0.1:9\nPublicKey = " + test::keyBase64(2) + "\n",
            "конфиг AWG: неизвестный ключ интерфейса \"endpoint\"", true},
        StartFailure{"TooMuchJunk", exampleConfig(1, "Jc = 200\n"), "конфиг AWG: jc: не больше 128, а не 200", true},
        StartFailure{"BadHeader", exampleConfig(1, "H2 = two\n"),
                     "конфиг AWG: h2: не число и не диапазон «a-b»: \"two\"", true},
        StartFailure{"BadSignature", exampleConfig(1, "I1 = <b 0xZZ>\n"),
                     "конфиг AWG: i1: тег <b> ждёт шестнадцатеричные цифры в \"<b 0xZZ>\"", true},
        StartFailure{"PaddingBeyondMtu", exampleConfig(1, "S2 = 1200\n"),
                     "конфиг AWG: s2: сообщение с дополнением 1200 не помещается в MTU 1280", true},
        StartFailure{"BadAllowedIp", exampleConfig(1, "", "AllowedIPs = 10.0.0.1\n"),
                     "конфиг AWG: allowed_ip \"10.0.0.1\": нет «/» с длиной префикса", true},
        StartFailure{"BadKeepalive", exampleConfig(1, "", "PersistentKeepalive = soon\n"),
                     "конфиг AWG: persistent_keepalive_interval: нужно число секунд 0…65535, а не \"soon\"", true}),
    [](const auto &info) { return std::string(info.param.name); });

// S3 pads the cookie replies and S4 the transport messages: a loaded peer with the same values answers
// the first initiation with a cookie, and the handshake completes only if the tunnel read it.
TEST(TunnelPadding, S3AndS4ReachTheDevice) {
    // handshakesPerSecondUnderLoad = 0 keeps the peer in its loaded mode, so it answers the first
    // initiation with a cookie reply.
    test::LoopThread loop;
    awg::DeviceOptions loaded = test::fastOptions();
    loaded.handshakesPerSecondUnderLoad = 0;
    test::TestDevice peer(loop.io(), 2, loaded);
    ASSERT_TRUE(peer.device().configure(peer.interfaceLines("s3=7\ns4=9\n") + "public_key=" + test::publicHex(1) +
                                        "\nallowed_ip=10.8.0.2/32\n"));
    ASSERT_TRUE(peer.device().up());
    // The relay sits between the tunnel and the peer and records every datagram with its
    // direction.
    test::UdpRelay relay(peer.port());
    Tunnel tunnel(awg::Logger(), createStack, test::fastOptions());
    const Status started =
        tunnel.start("[Interface]\nPrivateKey = " + test::keyBase64(1) +
                         "\nAddress = 10.8.0.2/32\nS3 = 7\nS4 = 9\n[Peer]\nPublicKey = " + test::publicBase64(2) +
                         "\nEndpoint = 127.0.0.1:" + std::to_string(relay.port()) +
                         "\nAllowedIPs = 0.0.0.0/0\nPersistentKeepalive = 25\n",
                     "127.0.0.1:0");
    ASSERT_TRUE(started) << started.error().text;

    const awg::Key tunnelKey = awg::publicKey(test::keyBytes(1));
    // Waits for up to 300 × 10 ms = 3 s for the peer to have a session.
    for (int i = 0; i < 300 && !peer.device().peerStatus(tunnelKey)->hasSession; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(peer.device().peerStatus(tunnelKey)->hasSession) << "the keepalive after the cookie round";
    const auto typeAt = [](const test::Datagram &d, std::size_t offset) { return awg::readLe32(d.data() + offset); };
    int cookieReplies = 0, keepalives = 0;
    for (const auto &[towardPeer, d] : relay.recorded()) {
        // A cookie reply toward the tunnel carries S3 = 7 bytes in front and type 3. An empty
        // transport toward the peer carries S4 = 9 bytes in front and type 4. A size other than
        // padding plus the bare message means a different datagram.
        if (!towardPeer && d.size() == 7 + awg::kCookieReplySize && typeAt(d, 7) == 3) ++cookieReplies;
        if (towardPeer && d.size() == 9 + awg::kTransportMinSize && typeAt(d, 9) == 4) ++keepalives;
    }
    EXPECT_GE(cookieReplies, 1);
    // Exactly one empty transport message is allowed: the keepalive sent after the cookie round.
    EXPECT_EQ(keepalives, 1);
    tunnel.stop();
}

TEST_F(TunnelTest, StackFailureIsPrefixed) {
    failPackets = true;
    const Status started = tunnel.start(exampleConfig(peer.port()), kAnyPort);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().text, "netstack: stack refused");
}

TEST_F(TunnelTest, ListenAddressInUseOrMalformed) {
    asio::io_context io;
    // The holder keeps the port bound, so the SOCKS listener on it must fail.
    asio::ip::tcp::acceptor holder(io, {asio::ip::make_address("127.0.0.1"), 0});
    const std::string busy = "127.0.0.1:" + std::to_string(holder.local_endpoint().port());
    Status started = tunnel.start(exampleConfig(peer.port()), busy);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().text, "socks " + busy + ": Address already in use");
    EXPECT_FALSE(tunnel.running());
    // The listener is set up after the stack, so one stack was made and must have been closed by
    // the failure.
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(made[0]->closed()) << "the failed start closed its stack";
    // An address without a port is rejected while the listen address is parsed.
    started = tunnel.start(exampleConfig(peer.port()), "nonsense");
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().text, "socks nonsense: адрес nonsense: нет порта");
    EXPECT_FALSE(tunnel.running());
}

} // namespace
} // namespace burrowd
