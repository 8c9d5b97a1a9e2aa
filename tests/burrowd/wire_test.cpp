// What our devices put on the wire, read from sockets that stand in for the peer.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>

#include "awg/messages.h"
#include "support/ip_packets.h"
#include "support/keys.h"
#include "support/loop_thread.h"
#include "support/manual_time.h"
#include "support/test_device.h"
#include "support/udp_sockets.h"

namespace burrowd::test {
namespace {

using namespace std::chrono_literals;

// Reads the 32-bit little-endian value at offset. With N bytes of S padding in front, a message's
// type or header field sits at offset N.
std::uint32_t headerAt(const Datagram &d, std::size_t offset) { return awg::readLe32(d.data() + offset); }

TEST(Wire, SignaturesJunkAndPaddedInitiationPrecedeEveryAttempt) {
    LoopThread loop;
    UdpCapture peerSocket;
    TestDevice device(loop.io(), 1);
    TestDevice peer(loop.io(), 2);
    // i1 sends 4 fixed and 4 random bytes, making 8, and i2 sends 6 random digits. Then come 3
    // junk datagrams of 20 to 30 bytes, and finally the initiation with 17 bytes in front and a
    // header from 1000 to 1010.
    const std::string awg = "i1=<b 0xfeedface><r 4>\ni2=<rd 6>\njc=3\njmin=20\njmax=30\ns1=17\nh1=1000-1010\n";
    ASSERT_TRUE(
        device.device().configure(device.interfaceLines(awg) + device.peerLines(peer, "0.0.0.0/0", peerSocket.port())));
    ASSERT_TRUE(device.device().up());
    // A packet toward the peer with no session makes the device begin a handshake.
    device.packets().inject(udpPacket("10.0.0.1", "10.0.0.2", 1, 2, "x"));

    // The MAC1 key is the hash of the 8-byte label and the receiver's public key, so only the
    // peer's key can make it.
    const awg::Hash mac1Key =
        awg::hash({awg::Bytes(reinterpret_cast<const std::uint8_t *>(awg::kLabelMac1), 8), peer.publicKey()});
    // The second pass is the retry after the first attempt, and it must repeat the whole sequence.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        const auto i1 = peerSocket.next(1s);
        ASSERT_TRUE(i1);
        ASSERT_EQ(i1->size(), 8u);
        // The bytes fe ed fa ce read little-endian give 0xcefaedfe, so this holds only if the <b>
        // bytes went out in the order written.
        EXPECT_EQ(headerAt(*i1, 0), 0xcefaedfeu) << "the <b> bytes in order";
        const auto i2 = peerSocket.next(1s);
        ASSERT_TRUE(i2);
        ASSERT_EQ(i2->size(), 6u);
        for (std::uint8_t c : *i2) EXPECT_TRUE(c >= '0' && c <= '9');
        for (int j = 0; j < 3; ++j) {
            const auto junk = peerSocket.next(1s);
            ASSERT_TRUE(junk);
            EXPECT_GE(junk->size(), 20u);
            EXPECT_LE(junk->size(), 30u);
        }
        const auto initiation = peerSocket.next(1s);
        ASSERT_TRUE(initiation);
        // 17 bytes of S1 padding come before the standard initiation.
        ASSERT_EQ(initiation->size(), 17 + awg::kInitiationSize);
        const std::uint32_t header = headerAt(*initiation, 17);
        EXPECT_GE(header, 1000u);
        EXPECT_LE(header, 1010u);
        // MAC1 covers the message from its header on, not the padding.
        const awg::Bytes message(initiation->data() + 17, awg::kInitiationSize);
        // first(mac1) takes the bytes of the message up to where MAC1 starts, the part the MAC is
        // computed over.
        const awg::Mac mac1 = awg::mac(mac1Key, {message.first(awg::initiation::mac1)});
        EXPECT_EQ(std::memcmp(mac1.data(), message.data() + awg::initiation::mac1, 16), 0);
    }
}

TEST(Wire, PlainWireGuardFormatAtTheDefaults) {
    LoopThread loop;
    UdpCapture peerSocket;
    awg::DeviceOptions options = fastOptions();
    // Timers follow ManualTime, so the retry fires only when the test advances the clock.
    const auto time = std::make_shared<ManualTime>(loop.io());
    options.time = time;
    TestDevice device(loop.io(), 1, options);
    TestDevice peer(loop.io(), 2);
    ASSERT_TRUE(
        device.device().configure(device.interfaceLines() + device.peerLines(peer, "0.0.0.0/0", peerSocket.port())));
    ASSERT_TRUE(device.device().up());
    device.packets().inject(udpPacket("10.0.0.1", "10.0.0.2", 1, 2, "x"));
    const auto initiation = peerSocket.next(1s);
    ASSERT_TRUE(initiation);
    ASSERT_EQ(initiation->size(), awg::kInitiationSize);
    EXPECT_EQ(headerAt(*initiation, 0), 1u) << "type 1 and three zero bytes";
    // rekeyTimeout plus maxJitter is the latest moment the retry can be due.
    time->advance(options.timings.rekeyTimeout + options.timings.maxJitter);
    const auto retry = peerSocket.next(1s);
    ASSERT_TRUE(retry);
    // At the defaults nothing but the initiation is sent: no signature or junk datagrams come
    // before the retry.
    EXPECT_EQ(retry->size(), awg::kInitiationSize) << "nothing else before the retry";
    EXPECT_EQ(headerAt(*retry, 0), 1u);
}

// Both devices obfuscated, with a recording relay between them; their timers follow a clock the
// test moves.
class RelayedPair : public testing::Test {
protected:
    // Padding is 11, 23, 5 and 9 bytes for initiation, response, cookie reply and transport. Each
    // message type gets its own header range, and h3 is the single value 300.
    static constexpr const char *kAwg = "s1=11\ns2=23\ns3=5\ns4=9\nh1=100-199\nh2=200-299\nh3=300\nh4=400-499\n";
    // A keepalive is a transport with no content, so it is the bare transport size after 9 bytes
    // of S4 padding.
    static constexpr std::size_t kKeepaliveSize = 9 + awg::kTransportMinSize;

    // The method is virtual so a subclass can change the timings. Each call builds fresh options
    // that share the one ManualTime, so both devices follow the same clock.
    virtual awg::DeviceOptions options() {
        awg::DeviceOptions manual = fastOptions();
        manual.time = time;
        return manual;
    }

    // b goes up first so the relay can be pointed at b's port. a's endpoint is the relay, so every
    // datagram between them passes through it and gets recorded.
    void SetUp() override {
        a = std::make_unique<TestDevice>(loop.io(), 1, options());
        b = std::make_unique<TestDevice>(loop.io(), 2, options());
        ASSERT_TRUE(b->device().configure(b->interfaceLines(kAwg) + b->peerLines(*a, "10.0.0.1/32")));
        ASSERT_TRUE(b->device().up());
        relay = std::make_unique<UdpRelay>(b->port());
        ASSERT_TRUE(a->device().configure(a->interfaceLines(kAwg) + a->peerLines(*b, "10.0.0.0/24", relay->port())));
        ASSERT_TRUE(a->device().up());
    }

    Packet send(const std::string &payload) {
        Packet packet = udpPacket("10.0.0.1", "10.0.0.2", 4000, 5000, payload);
        a->packets().inject(packet);
        return packet;
    }

    // Counts keepalives in one direction by their size alone.
    int recordedKeepalives(bool towardPeer) {
        int count = 0;
        for (const auto &[toward, d] : relay->recorded())
            if (toward == towardPeer && d.size() == kKeepaliveSize) ++count;
        return count;
    }
    // Bounded: the relay forwards on a thread of its own.
    bool eventually(const std::function<bool()> &condition) {
        // Polls every 5 ms for up to 3 s. A last check at the end covers a condition that became
        // true during the final sleep.
        for (auto end = std::chrono::steady_clock::now() + 3s; std::chrono::steady_clock::now() < end;) {
            if (condition()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return condition();
    }
    awg::PeerStatus aSide() { return *a->device().peerStatus(b->publicKey()); }
    awg::PeerStatus bSide() { return *b->device().peerStatus(a->publicKey()); }

    LoopThread loop;
    std::shared_ptr<ManualTime> time = std::make_shared<ManualTime>(loop.io());
    std::unique_ptr<TestDevice> a;
    std::unique_ptr<TestDevice> b;
    std::unique_ptr<UdpRelay> relay;
};

TEST_F(RelayedPair, EveryDatagramHasItsFormsSizeAndHeader) {
    const Packet sent = send("through the relay");
    ASSERT_EQ(b->packets().takeDelivered(3s), sent);
    b->packets().inject(udpPacket("10.0.0.2", "10.0.0.1", 5000, 4000, std::string(100, 'r')));
    ASSERT_TRUE(a->packets().takeDelivered(3s));

    int initiations = 0, responses = 0, transports = 0;
    for (const auto &[towardPeer, d] : relay->recorded()) {
        // Datagrams are sorted by size and direction. An initiation carries 11 bytes in front and
        // a response 23, and everything else must be a transport with 9 bytes in front.
        if (d.size() == 11 + awg::kInitiationSize && towardPeer) {
            EXPECT_GE(headerAt(d, 11), 100u);
            EXPECT_LE(headerAt(d, 11), 199u);
            ++initiations;
        } else if (d.size() == 23 + awg::kResponseSize && !towardPeer) {
            EXPECT_GE(headerAt(d, 23), 200u);
            EXPECT_LE(headerAt(d, 23), 299u);
            ++responses;
        } else {
            ASSERT_GE(d.size(), 9 + awg::kTransportMinSize);
            EXPECT_GE(headerAt(d, 9), 400u);
            EXPECT_LE(headerAt(d, 9), 499u);
            // The content between header and tag is padded to a multiple of 16 bytes.
            EXPECT_EQ((d.size() - 9 - awg::kTransportMinSize) % 16, 0u) << "contents padded to 16";
            ++transports;
        }
    }
    EXPECT_EQ(initiations, 1);
    EXPECT_EQ(responses, 1);
    // There is no third transport, so no keepalive was sent in this exchange.
    EXPECT_EQ(transports, 2) << "the waiting data (which confirms the session) and the answer";
}

TEST_F(RelayedPair, ReplayedTamperedAndJunkDatagramsAreDropped) {
    const Packet sent = send("once");
    ASSERT_EQ(b->packets().takeDelivered(3s), sent);
    Datagram lastData;
    for (const auto &[towardPeer, d] : relay->recorded())
        if (towardPeer && d.size() > 9 + awg::kTransportMinSize) lastData = d;
    ASSERT_FALSE(lastData.empty());

    relay->sendToPeer(lastData);
    Datagram tampered = lastData;
    // Flipping a bit in the last byte changes the authentication tag, so decryption must fail.
    tampered.back() ^= 1;
    relay->sendToPeer(tampered);
    // The 0x42 filling reads as a header of 0x42424242, outside every configured range. The sizes
    // include those of the padded initiation and of a bare transport, to show that size alone is
    // not enough.
    for (std::size_t size : {0u, 1u, 11u + 148u, 9u + 32u, 500u}) relay->sendToPeer(Datagram(size, 0x42));
    Datagram fakeHeader(9 + 64, 0);
    // 450 lies in h4's 400-499 range, so the datagram passes the header check and must then fail
    // on the unknown receiver.
    awg::writeLe32(fakeHeader.data() + 9, 450); // a transport header with an unknown receiver
    relay->sendToPeer(fakeHeader);

    // The relay forwards this from the same socket, after all of the above.
    const Packet again = send("twice is fine when sent twice");
    // takeDelivered returns the oldest delivered packet. If anything before this one had been
    // delivered, that packet would come back instead of again.
    EXPECT_EQ(b->packets().takeDelivered(3s), again) << "nothing delivered twice or from garbage before it";
}

TEST_F(RelayedPair, AReplayedInitiationLeavesTheWorkingSessionAlone) {
    const Packet sent = send("before the replay");
    ASSERT_EQ(b->packets().takeDelivered(3s), sent);
    // Finds recorded datagrams by direction and exact size, which is how the padded message forms
    // are told apart here.
    const auto withForm = [&](bool towardPeer, std::size_t size) {
        std::vector<Datagram> found;
        for (const auto &[toward, d] : relay->recorded())
            if (toward == towardPeer && d.size() == size) found.push_back(d);
        return found;
    };
    const auto initiations = withForm(true, 11 + awg::kInitiationSize);
    ASSERT_EQ(initiations.size(), 1u);
    ASSERT_EQ(withForm(false, 23 + awg::kResponseSize).size(), 1u);
    const auto handshakes = [&] {
        return std::pair{a->device().peerStatus(b->publicKey())->handshakesCompleted,
                         b->device().peerStatus(a->publicKey())->handshakesCompleted};
    };
    const auto before = handshakes();

    time->advance(1s); // well past the rate limit: only its timestamp gives the replay away
    relay->sendToPeer(initiations[0]);
    // b reads its socket in order, and a sees b's answer only after anything b sent before it:
    // once the answer is through, a response to the replay would have been recorded.
    const Packet after = send("after the replay");
    EXPECT_EQ(b->packets().takeDelivered(3s), after);
    const Packet answer = udpPacket("10.0.0.2", "10.0.0.1", 5000, 4000, "answer");
    b->packets().inject(answer);
    EXPECT_EQ(a->packets().takeDelivered(3s), answer);

    // b never answered the replayed initiation, and neither side counts a new handshake.
    EXPECT_EQ(withForm(false, 23 + awg::kResponseSize).size(), 1u) << "no second response";
    EXPECT_EQ(handshakes(), before);
}

TEST_F(RelayedPair, PersistentKeepaliveSendsEmptyTransportPackets) {
    // Setting public_key with only an interval changes the existing peer, giving it a 1 s
    // keepalive interval.
    ASSERT_TRUE(a->device().configure("public_key=" + hex(b->publicKey()) + "\npersistent_keepalive_interval=1\n"));
    // The interval starting makes a keepalive at once, which needs a handshake first.
    ASSERT_TRUE(eventually([&] { return bSide().hasSession; }));
    // txBytes equals one keepalive here, so the handshake messages do not add to it.
    ASSERT_EQ(aSide().txBytes, kKeepaliveSize);
    for (std::uint64_t second = 1; second <= 3; ++second) {
        SCOPED_TRACE("after " + std::to_string(second) + " s");
        // 999 ms is one short of the interval, so no keepalive yet. The next 1 ms must send
        // exactly one.
        time->advance(999ms);
        EXPECT_EQ(aSide().txBytes, second * kKeepaliveSize) << "not before the interval is over";
        time->advance(1ms);
        EXPECT_EQ(aSide().txBytes, (second + 1) * kKeepaliveSize);
    }
    // Four keepalives in all: one when the interval started, then one per second for three
    // seconds.
    EXPECT_TRUE(eventually([&] { return recordedKeepalives(true) == 4; })) << recordedKeepalives(true);
    // The keepalives use the first session, with no new handshake.
    EXPECT_EQ(aSide().initiationsSent, 1u);
}

// a starts in a dialect b does not speak, and b must let its initiation be. Then a speaks b's, and its
// next attempt completes the handshake; b reads its socket in order, so it had read the first by then.
struct Mismatch {
    // aSays is a setting b does not accept, and bExpects puts a back in line with b's kAwg.
    const char *name;
    std::string aSays;
    std::string bExpects;
};

class RelayedPairMismatched : public RelayedPair, public testing::WithParamInterface<Mismatch> {};

TEST_P(RelayedPairMismatched, TheInitiationIsNotAnsweredUntilTheSettingsAgree) {
    // h1=500 falls outside b's 100-199 range, and s1=12 misplaces the message against b's 11.
    // Either way, b drops the initiation.
    ASSERT_TRUE(a->device().configure(GetParam().aSays));
    const Packet sent = send("waits for a session");
    ASSERT_TRUE(eventually([&] { return !relay->recorded().empty(); })) << "the first initiation";
    ASSERT_TRUE(a->device().configure(GetParam().bExpects));
    const awg::Timings timings = options().timings;
    // Advancing to the retry time makes a send its second initiation, now in b's dialect.
    time->advance(timings.rekeyTimeout + timings.maxJitter);
    EXPECT_EQ(b->packets().takeDelivered(3s), sent);

    EXPECT_EQ(aSide().initiationsSent, 2u);
    EXPECT_EQ(aSide().handshakesCompleted, 1u);
    int fromPeer = 0;
    for (const auto &[towardPeer, d] : relay->recorded()) fromPeer += towardPeer ? 0 : 1;
    // Only b's response comes back through the relay, so exactly one datagram flows toward a.
    EXPECT_EQ(fromPeer, 1) << "one response, to the second initiation";
}

INSTANTIATE_TEST_SUITE_P(Cases, RelayedPairMismatched,
                         testing::Values(Mismatch{"Header", "h1=500\n", "h1=100-199\n"},
                                         Mismatch{"Padding", "s1=12\n", "s1=11\n"}),
                         [](const auto &info) { return std::string(info.param.name); });

class RelayedPairWithShortKeepalive : public RelayedPair {
protected:
    awg::DeviceOptions options() override {
        awg::DeviceOptions shortKeepalive = RelayedPair::options();
        // A 300 ms keepalive timeout makes b send a keepalive when data arrives and b has nothing
        // to send back.
        shortKeepalive.timings.keepaliveTimeout = std::chrono::milliseconds(300);
        return shortKeepalive;
    }
};

TEST_F(RelayedPairWithShortKeepalive, DataWithoutAnAnswerGetsAKeepalive) {
    const Packet sent = send("no answer to this");
    ASSERT_EQ(b->packets().takeDelivered(3s), sent);
    const std::uint64_t bSentBefore = bSide().txBytes;
    // 299 ms then 1 ms pins the keepalive to the timeout exactly.
    time->advance(299ms);
    EXPECT_EQ(bSide().txBytes, bSentBefore) << "not before the keepalive time-out";
    time->advance(1ms);
    EXPECT_EQ(bSide().txBytes, bSentBefore + kKeepaliveSize);
    // a hears it, which also stops a's wait for an answer that would start a new handshake.
    ASSERT_TRUE(eventually([&] { return aSide().rxBytes > 0; }));
    // Ten more seconds without data bring no further keepalive from b, and no new initiation from
    // a.
    time->advance(10s);
    EXPECT_EQ(bSide().txBytes, bSentBefore + kKeepaliveSize) << "one keepalive, then quiet";
    EXPECT_EQ(aSide().initiationsSent, 1u);
    EXPECT_EQ(recordedKeepalives(false), 1);
}

} // namespace
} // namespace burrowd::test
