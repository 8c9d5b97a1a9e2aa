/*
 * Runs awg devices end to end over loopback UDP and checks handshakes, packet delivery, cryptokey
 * routing, rekeying, reconfiguration, closing and error reporting. Each TestDevice wraps a device
 * with a fake packet device: inject feeds it outgoing IP packets, and takeDelivered waits for what
 * the tunnel delivered. Devices run on a LoopThread's io_context. ManualTime lets a test move the
 * devices' timers forward by hand, and DevicePair::connect configures and starts two devices
 * before each pair test sends anything.
 */
#include <gtest/gtest.h>

#include <asio/ip/v6_only.hpp>
#include <regex>

#include "support/ip_packets.h"
#include "support/keys.h"
#include "support/loop_thread.h"
#include "support/manual_time.h"
#include "support/test_device.h"
#include "support/udp_sockets.h"

namespace burrowd::test {
namespace {

using namespace std::chrono_literals;

// Two devices on loopback: a (10.0.0.1) knows b's endpoint, b learns a's from the handshake.
class DevicePair : public testing::Test {
protected:
    void connect(const std::string &aExtra = "", const std::string &bExtra = "",
                 awg::DeviceOptions aOptions = fastOptions(), awg::DeviceOptions bOptions = fastOptions()) {
        a = std::make_unique<TestDevice>(loop.io(), 1, aOptions);
        b = std::make_unique<TestDevice>(loop.io(), 2, bOptions);
        const Status bSet = b->device().configure(b->interfaceLines(bExtra) + b->peerLines(*a, "10.0.0.1/32"));
        ASSERT_TRUE(bSet) << bSet.error().text;
        ASSERT_TRUE(b->device().up());
        const Status aSet =
            a->device().configure(a->interfaceLines(aExtra) + a->peerLines(*b, "10.0.0.0/24", b->port()));
        ASSERT_TRUE(aSet) << aSet.error().text;
        ASSERT_TRUE(a->device().up());
    }

    // Sends one datagram from a to b through the tunnel; true when b delivered exactly it.
    bool aToB(const std::string &payload, const std::string &source = "10.0.0.1") {
        const Packet sent = udpPacket(source, "10.0.0.2", 4000, 5000, payload);
        a->packets().inject(sent);
        // Waits up to 3 s, then compares the whole packet byte for byte.
        const auto delivered = b->packets().takeDelivered(3s);
        return delivered && *delivered == sent;
    }
    bool bToA(const std::string &payload) {
        const Packet sent = udpPacket("10.0.0.2", "10.0.0.1", 5000, 4000, payload);
        b->packets().inject(sent);
        const auto delivered = a->packets().takeDelivered(3s);
        return delivered && *delivered == sent;
    }

    LoopThread loop;
    std::unique_ptr<TestDevice> a;
    std::unique_ptr<TestDevice> b;
};

TEST_F(DevicePair, HandshakeThenPacketsBothWays) {
    connect();
    EXPECT_TRUE(aToB("first"));
    EXPECT_TRUE(bToA("answer"));
    EXPECT_TRUE(aToB(std::string(1300, 'x')));
    const auto status = a->device().peerStatus(b->publicKey());
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->hasSession);
    // Traffic in both directions used the one handshake.
    EXPECT_EQ(status->handshakesCompleted, 1u);
    const auto learned = b->device().peerStatus(a->publicKey());
    ASSERT_TRUE(learned && learned->endpoint);
    EXPECT_EQ(learned->endpoint->port(), a->port()) << "the responder learns the initiator's endpoint";
}

TEST_F(DevicePair, ABurstLargerThanOneSendBatchArrivesWholeAndInOrder) {
    connect();
    // Sent before the session exists, they wait and then go out in one turn, several batches' worth.
    std::vector<Packet> sent;
    for (int i = 0; i < 100; ++i) {
        // Payload lengths grow by 7 bytes per packet, up to 693 extra, so packets differ in both
        // content and size.
        sent.push_back(
            udpPacket("10.0.0.1", "10.0.0.2", 4000, 5000, "packet " + std::to_string(i) + std::string(i * 7, 'x')));
        a->packets().inject(sent.back());
    }
    std::vector<Packet> delivered;
    while (delivered.size() < sent.size()) {
        auto next = b->packets().takeDelivered(3s);
        // Stopping at the first timeout makes a lost packet fail the comparison instead of waiting
        // forever.
        if (!next) break;
        delivered.push_back(std::move(*next));
    }
    EXPECT_EQ(delivered, sent);
    // No log line means nothing was reported as dropped or failed along the way.
    EXPECT_TRUE(a->logLines().empty());
}

TEST_F(DevicePair, CarriesIpv6Packets) {
    connect("", "");
    // Without replace_allowed_ips these lines add the IPv6 ranges to the existing peer and keep
    // its IPv4 ones.
    ASSERT_TRUE(b->device().configure("public_key=" + hex(a->publicKey()) + "\nallowed_ip=fd00::1/128\n"));
    ASSERT_TRUE(a->device().configure("public_key=" + hex(b->publicKey()) + "\nallowed_ip=fd00::/64\n"));
    // A minimal IPv6 header (no next header payload of interest) from fd00::1 to fd00::2.
    Packet packet(40 + 8, 0);
    // Version 6 goes in the top nibble of the first byte.
    packet[0] = 0x60;
    packet[5] = 8;  // payload length
    packet[6] = 59; // no next header
    packet[7] = 64;
    // Bytes 8–23 are the source address and bytes 24–39 the destination, so fd00::1 sends to
    // fd00::2.
    packet[8] = 0xfd, packet[23] = 1;
    packet[24] = 0xfd, packet[39] = 2;
    a->packets().inject(packet);
    EXPECT_EQ(b->packets().takeDelivered(3s), packet);
}

// The system-wide mode's daemon hands over a bound socket of either family: the device sends and
// receives on it as it is, and a ListenPort changes nothing.
TEST_F(DevicePair, AHandedSocketIsUsedAsItIsWhateverItsFamily) {
    for (const auto &local : {asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0),
                              asio::ip::udp::endpoint(asio::ip::address_v6::any(), 0)}) {
        const std::string family = local.address().is_v4() ? "IPv4" : "dual-stack IPv6";
        // Binding to port 0 lets the system choose the port. Turning v6_only off lets the IPv6
        // socket also carry b's IPv4 loopback traffic.
        asio::ip::udp::socket handed(loop.io(), local.protocol());
        if (local.address().is_v6()) handed.set_option(asio::ip::v6_only(false));
        handed.bind(local);
        const std::uint16_t port = handed.local_endpoint().port();
        awg::DeviceOptions options = fastOptions();
        // release() gives up the socket's native handle, so the device owns the socket from here
        // on.
        options.socket = handed.release();
        // listen_port is set one above the handed port, so the check below shows that the handed
        // socket's port wins.
        connect("listen_port=" + std::to_string(port + 1) + "\n", "", options);
        ASSERT_FALSE(HasFatalFailure()) << family;
        EXPECT_EQ(a->port(), port) << family;
        EXPECT_TRUE(aToB("first")) << family;
        EXPECT_TRUE(bToA("answer")) << family;
        const auto learned = b->device().peerStatus(a->publicKey());
        ASSERT_TRUE(learned && learned->endpoint) << family;
        EXPECT_EQ(learned->endpoint->port(), port) << family << ": b heard a from the handed socket";
        // Both devices are dropped so that the next family starts from fresh ones.
        a.reset();
        b.reset();
    }
}

TEST_F(DevicePair, ObfuscatedDevicesTalkWhenTheirSettingsAgree) {
    // Both sides need the same junk, padding, header and tag settings, since a packet shaped for
    // one set of settings does not match the other.
    const std::string awg = "jc=5\njmin=10\njmax=50\ns1=15\ns2=40\ns3=9\ns4=12\nh1=1000-1999\nh2=2000\nh3=3000-3005\n"
                            "h4=4000-4999\ni1=<b 0xc0de><r 8>\ni3=<rc 5><t>\n";
    connect(awg, awg);
    EXPECT_TRUE(aToB("disguised"));
    EXPECT_TRUE(bToA("back"));
    // An empty payload also makes the round trip.
    EXPECT_TRUE(aToB(""));
}

TEST_F(DevicePair, LoadedResponderAnswersWithACookieAndAcceptsTheRetry) {
    awg::DeviceOptions loaded = fastOptions();
    // With a rate of 0, b handles every initiation as under load and answers it with a cookie. a
    // must then send the initiation again with the cookie.
    loaded.handshakesPerSecondUnderLoad = 0;
    connect("", "", fastOptions(), loaded);
    EXPECT_TRUE(aToB("after cookie"));
    EXPECT_GE(a->device().peerStatus(b->publicKey())->initiationsSent, 2u)
        << "the first initiation only earned a cookie";
}

TEST_F(DevicePair, CryptokeyRoutingDropsForeignSourcesAndUnroutedDestinations) {
    connect();
    ASSERT_TRUE(aToB("establish"));
    // The first packet's source is outside b's allowed range for a, and the second's destination
    // has no peer at a.
    a->packets().inject(udpPacket("10.0.0.9", "10.0.0.2", 4000, 5000, "spoofed"));
    a->packets().inject(udpPacket("10.0.0.1", "192.0.2.1", 1, 2, "nowhere"));
    // Both went before it on the same way: b delivering this one next means it dropped them.
    EXPECT_TRUE(aToB("still fine")) << "b allows only 10.0.0.1 from a, and a has no peer for 192.0.2.1";
}

TEST_F(DevicePair, RekeysAfterTheConfiguredTime) {
    // Both devices share one ManualTime, so advancing it moves the timers of both.
    const auto time = std::make_shared<ManualTime>(loop.io());
    awg::DeviceOptions quickRekey = fastOptions();
    quickRekey.time = time;
    quickRekey.timings.rekeyAfterTime = 400ms;
    awg::DeviceOptions sameClock = fastOptions(); // b counts the time between initiations on it too
    sameClock.time = time;
    connect("", "", quickRekey, sameClock);
    ASSERT_TRUE(aToB("one"));
    // 700 ms is past the 400 ms rekey time, but with no packet sent nothing starts a handshake.
    time->advance(700ms);
    EXPECT_EQ(a->device().peerStatus(b->publicKey())->handshakesCompleted, 1u) << "no rekey without traffic";
    // b takes only an initiation whose coarse wall-clock stamp is newer than the last one's.
    const awg::Timestamp stamped = awg::tai64nNow();
    // Waits at most about 100 ms for the stamp to change, so b does not reject the new initiation
    // as a replay.
    for (int i = 0; i < 100 && awg::tai64nNow() == stamped; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(aToB("two")); // sent on the old session, which starts a new handshake
    // Polls for up to 1.5 s for the second handshake to finish on the loop thread.
    for (int i = 0; i < 30 && a->device().peerStatus(b->publicKey())->handshakesCompleted < 2; ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(a->device().peerStatus(b->publicKey())->handshakesCompleted, 2u);
    EXPECT_TRUE(aToB("three"));
    EXPECT_TRUE(bToA("four"));
}

TEST_F(DevicePair, ReconfiguringReplacesPeersAndAllowedIps) {
    connect();
    ASSERT_TRUE(aToB("before"));
    const Status set = b->device().configure("public_key=" + hex(a->publicKey()) +
                                             "\nreplace_allowed_ips=true\nallowed_ip=10.0.0.5/32\n");
    ASSERT_TRUE(set) << set.error().text;
    a->packets().inject(udpPacket("10.0.0.1", "10.0.0.2", 4000, 5000, "old source"));
    EXPECT_TRUE(aToB("new source", "10.0.0.5")) << "the old source dropped, the new one delivered next";
    EXPECT_EQ(b->device().peerStatus(a->publicKey())->allowedIps.size(), 1u);
    // replace_peers=true with no peer lines after it leaves b with no peers at all.
    ASSERT_TRUE(b->device().configure("replace_peers=true\n"));
    EXPECT_FALSE(b->device().peerStatus(a->publicKey()));
}

TEST_F(DevicePair, ARefusedConfigurationChangesNothing) {
    connect();
    // The bad endpoint refuses the whole text, so the h4=77 earlier in it is not applied either.
    const Status refused = a->device().configure("h4=77\npublic_key=" + hex(b->publicKey()) + "\nendpoint=nonsense\n");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(aToB("unchanged")) << "the transport header stayed as b expects it";
    // Too much padding is refused, and the message gives the limit from MTU 1420.
    const Status invalid = a->device().configure("s1=1400\n");
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().text, "s1: сообщение с дополнением 1400 не помещается в MTU 1420");
    EXPECT_TRUE(aToB("still unchanged"));
}

TEST(Device, RoutesToSeveralPeersByAllowedIps) {
    LoopThread loop;
    TestDevice hub(loop.io(), 1), left(loop.io(), 2), right(loop.io(), 3);
    for (TestDevice *spoke : {&left, &right}) {
        ASSERT_TRUE(spoke->device().configure(spoke->interfaceLines() + spoke->peerLines(hub, "10.0.0.1/32")));
        ASSERT_TRUE(spoke->device().up());
    }
    ASSERT_TRUE(hub.device().configure(hub.interfaceLines() + hub.peerLines(left, "10.0.1.0/24", left.port()) +
                                       hub.peerLines(right, "10.0.2.0/24", right.port())));
    ASSERT_TRUE(hub.device().up());
    const Packet toLeft = udpPacket("10.0.0.1", "10.0.1.5", 1, 2, "left");
    const Packet toRight = udpPacket("10.0.0.1", "10.0.2.5", 1, 2, "right");
    hub.packets().inject(toLeft);
    hub.packets().inject(toRight);
    EXPECT_EQ(left.packets().takeDelivered(3s), toLeft);
    EXPECT_EQ(right.packets().takeDelivered(3s), toRight);
    // Sent after both: each spoke's next delivery is its own, so neither got the other's.
    const Packet laterLeft = udpPacket("10.0.0.1", "10.0.1.5", 1, 2, "later left");
    const Packet laterRight = udpPacket("10.0.0.1", "10.0.2.5", 1, 2, "later right");
    hub.packets().inject(laterLeft);
    hub.packets().inject(laterRight);
    EXPECT_EQ(left.packets().takeDelivered(3s), laterLeft);
    EXPECT_EQ(right.packets().takeDelivered(3s), laterRight);
}

TEST(Device, ClosedDeviceRefusesWorkAndClosesItsPacketDevice) {
    LoopThread loop;
    TestDevice device(loop.io(), 1);
    ASSERT_TRUE(device.device().up());
    device.device().close();
    // A second close is accepted.
    device.device().close();
    EXPECT_TRUE(device.packets().closed());
    EXPECT_FALSE(device.device().configure("jc=1\n"));
    EXPECT_FALSE(device.device().up());
}

TEST(Device, ListenPortInUseFailsUp) {
    LoopThread loop;
    TestDevice first(loop.io(), 1);
    ASSERT_TRUE(first.device().up());
    TestDevice second(loop.io(), 2);
    // configure only stores the port; binding happens at up, which is where the conflict appears.
    ASSERT_TRUE(second.device().configure("listen_port=" + std::to_string(first.port()) + "\n"));
    const Status up = second.device().up();
    ASSERT_FALSE(up);
    // The message names the port that was in use.
    EXPECT_NE(up.error().text.find("UDP-порт " + std::to_string(first.port())), std::string::npos) << up.error().text;
}

TEST(Device, GivesUpRetryingAndReportsItWithoutSecrets) {
    LoopThread loop;
    // Receives the initiations and never answers, so every handshake attempt times out.
    UdpCapture silentPeer;
    const auto time = std::make_shared<ManualTime>(loop.io());
    awg::DeviceOptions options = fastOptions();
    options.time = time;
    options.timings.rekeyTimeout = 100ms;
    options.timings.rekeyAttemptTime = 500ms; // five retries
    // Advancing by the timeout plus the largest jitter makes sure that each retry timer has fired.
    const auto retryAfter = options.timings.rekeyTimeout + options.timings.maxJitter;
    TestDevice device(loop.io(), 1, options);
    TestDevice peer(loop.io(), 2); // only for its key
    ASSERT_TRUE(
        device.device().configure(device.interfaceLines() + device.peerLines(peer, "0.0.0.0/0", silentPeer.port())));
    ASSERT_TRUE(device.device().up());
    const auto initiationsSent = [&] { return device.device().peerStatus(peer.publicKey())->initiationsSent; };
    device.packets().inject(udpPacket("10.0.0.1", "10.0.0.2", 1, 2, "x"));
    ASSERT_TRUE(silentPeer.next(3s)) << "the first initiation";
    ASSERT_EQ(initiationsSent(), 1u);

    // 500 ms / 100 ms gives five retries after the first initiation, each seen by the silent peer,
    // with nothing logged yet.
    for (std::uint64_t retry = 1; retry <= 5; ++retry) {
        SCOPED_TRACE("retry " + std::to_string(retry));
        time->advance(retryAfter);
        EXPECT_EQ(initiationsSent(), 1 + retry);
        EXPECT_TRUE(silentPeer.next(3s));
        EXPECT_TRUE(device.logLines().empty()) << "still trying";
    }
    // After the sixth attempt times out, the device gives up and logs exactly one line.
    time->advance(retryAfter);
    const auto lines = device.logLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(
        lines[0],
        std::regex(
            R"(ERROR: awg: \d{4}/\d\d/\d\d \d\d:\d\d:\d\d рукопожатие с пиром .+ не завершилось после 6 попыток)")))
        << lines[0];
    // The log line must not contain keyHex(1).
    EXPECT_EQ(lines[0].find(keyHex(1)), std::string::npos);
    // Moving ten attempt periods further starts no new initiation and logs nothing more.
    time->advance(10 * options.timings.rekeyAttemptTime);
    EXPECT_EQ(initiationsSent(), 6u) << "given up: no further attempts";
    EXPECT_EQ(device.logLines().size(), 1u);
}

} // namespace
} // namespace burrowd::test
