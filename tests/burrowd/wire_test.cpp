// What our devices put on the wire, read from sockets that stand in for the peer.

#include <gtest/gtest.h>

#include <cstring>

#include "awg/messages.h"
#include "support/ip_packets.h"
#include "support/keys.h"
#include "support/loop_thread.h"
#include "support/test_device.h"
#include "support/udp_sockets.h"

namespace burrowd::test {
namespace {

using namespace std::chrono_literals;

std::uint32_t headerAt(const Datagram& d, std::size_t offset) { return awg::readLe32(d.data() + offset); }

TEST(Wire, SignaturesJunkAndPaddedInitiationPrecedeEveryAttempt) {
  LoopThread loop;
  UdpCapture peerSocket;
  TestDevice device(loop.io(), 1);
  TestDevice peer(loop.io(), 2);
  const std::string awg = "i1=<b 0xfeedface><r 4>\ni2=<rd 6>\njc=3\njmin=20\njmax=30\ns1=17\nh1=1000-1010\n";
  ASSERT_TRUE(device.device().configure(device.interfaceLines(awg) + device.peerLines(peer, "0.0.0.0/0", peerSocket.port())));
  ASSERT_TRUE(device.device().up());
  device.packets().inject(udpPacket("10.0.0.1", "10.0.0.2", 1, 2, "x"));

  const awg::Hash mac1Key = awg::hash({awg::Bytes(reinterpret_cast<const std::uint8_t*>(awg::kLabelMac1), 8), peer.publicKey()});
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    const auto i1 = peerSocket.next(1s);
    ASSERT_TRUE(i1);
    ASSERT_EQ(i1->size(), 8u);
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
    ASSERT_EQ(initiation->size(), 17 + awg::kInitiationSize);
    const std::uint32_t header = headerAt(*initiation, 17);
    EXPECT_GE(header, 1000u);
    EXPECT_LE(header, 1010u);
    // MAC1 covers the message from its header on, not the padding.
    const awg::Bytes message(initiation->data() + 17, awg::kInitiationSize);
    const awg::Mac mac1 = awg::mac(mac1Key, {message.first(awg::initiation::mac1)});
    EXPECT_EQ(std::memcmp(mac1.data(), message.data() + awg::initiation::mac1, 16), 0);
  }
}

TEST(Wire, PlainWireGuardFormatAtTheDefaults) {
  LoopThread loop;
  UdpCapture peerSocket;
  TestDevice device(loop.io(), 1);
  TestDevice peer(loop.io(), 2);
  ASSERT_TRUE(device.device().configure(device.interfaceLines() + device.peerLines(peer, "0.0.0.0/0", peerSocket.port())));
  ASSERT_TRUE(device.device().up());
  device.packets().inject(udpPacket("10.0.0.1", "10.0.0.2", 1, 2, "x"));
  const auto initiation = peerSocket.next(1s);
  ASSERT_TRUE(initiation);
  ASSERT_EQ(initiation->size(), awg::kInitiationSize);
  EXPECT_EQ(headerAt(*initiation, 0), 1u) << "type 1 and three zero bytes";
  EXPECT_FALSE(peerSocket.next(150ms)) << "nothing else before the retry";
}

// Both devices obfuscated, with a recording relay between them.
class RelayedPair : public testing::Test {
 protected:
  static constexpr const char* kAwg = "s1=11\ns2=23\ns3=5\ns4=9\nh1=100-199\nh2=200-299\nh3=300\nh4=400-499\n";

  virtual awg::DeviceOptions options() { return fastOptions(); }

  void SetUp() override {
    a = std::make_unique<TestDevice>(loop.io(), 1, options());
    b = std::make_unique<TestDevice>(loop.io(), 2, options());
    ASSERT_TRUE(b->device().configure(b->interfaceLines(kAwg) + b->peerLines(*a, "10.0.0.1/32")));
    ASSERT_TRUE(b->device().up());
    relay = std::make_unique<UdpRelay>(b->port());
    ASSERT_TRUE(a->device().configure(a->interfaceLines(kAwg) + a->peerLines(*b, "10.0.0.0/24", relay->port())));
    ASSERT_TRUE(a->device().up());
  }

  Packet send(const std::string& payload) {
    Packet packet = udpPacket("10.0.0.1", "10.0.0.2", 4000, 5000, payload);
    a->packets().inject(packet);
    return packet;
  }

  LoopThread loop;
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
  for (const auto& [towardPeer, d] : relay->recorded()) {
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
      EXPECT_EQ((d.size() - 9 - awg::kTransportMinSize) % 16, 0u) << "contents padded to 16";
      ++transports;
    }
  }
  EXPECT_EQ(initiations, 1);
  EXPECT_EQ(responses, 1);
  EXPECT_EQ(transports, 2) << "the waiting data (which confirms the session) and the answer";
}

TEST_F(RelayedPair, ReplayedTamperedAndJunkDatagramsAreDropped) {
  const Packet sent = send("once");
  ASSERT_EQ(b->packets().takeDelivered(3s), sent);
  Datagram lastData;
  for (const auto& [towardPeer, d] : relay->recorded())
    if (towardPeer && d.size() > 9 + awg::kTransportMinSize) lastData = d;
  ASSERT_FALSE(lastData.empty());

  relay->sendToPeer(lastData);
  Datagram tampered = lastData;
  tampered.back() ^= 1;
  relay->sendToPeer(tampered);
  for (std::size_t size : {0u, 1u, 11u + 148u, 9u + 32u, 500u}) relay->sendToPeer(Datagram(size, 0x42));
  Datagram fakeHeader(9 + 64, 0);
  awg::writeLe32(fakeHeader.data() + 9, 450);  // a transport header with an unknown receiver
  relay->sendToPeer(fakeHeader);
  EXPECT_FALSE(b->packets().takeDelivered(400ms)) << "nothing delivered twice or from garbage";

  const Packet again = send("twice is fine when sent twice");
  EXPECT_EQ(b->packets().takeDelivered(3s), again);
}

TEST_F(RelayedPair, PersistentKeepaliveSendsEmptyTransportPackets) {
  ASSERT_TRUE(a->device().configure("public_key=" + hex(b->publicKey()) + "\npersistent_keepalive_interval=1\n"));
  // The interval starting makes a keepalive at once, which needs a handshake first.
  std::this_thread::sleep_for(2500ms);
  int keepalives = 0;
  for (const auto& [towardPeer, d] : relay->recorded())
    if (towardPeer && d.size() == 9 + awg::kTransportMinSize) ++keepalives;
  EXPECT_GE(keepalives, 2);
  EXPECT_LE(keepalives, 4);
  EXPECT_TRUE(b->device().peerStatus(a->publicKey())->hasSession);
}

class RelayedPairWithShortKeepalive : public RelayedPair {
 protected:
  awg::DeviceOptions options() override {
    awg::DeviceOptions shortKeepalive = fastOptions();
    shortKeepalive.timings.keepaliveTimeout = std::chrono::milliseconds(300);
    return shortKeepalive;
  }
};

TEST_F(RelayedPairWithShortKeepalive, DataWithoutAnAnswerGetsAKeepalive) {
  const Packet sent = send("no answer to this");
  ASSERT_EQ(b->packets().takeDelivered(3s), sent);
  std::this_thread::sleep_for(600ms);
  int keepalivesFromB = 0;
  for (const auto& [towardPeer, d] : relay->recorded())
    if (!towardPeer && d.size() == 9 + awg::kTransportMinSize) ++keepalivesFromB;
  EXPECT_EQ(keepalivesFromB, 1) << "one keepalive after the keepalive time-out, then quiet";
}

}  // namespace
}  // namespace burrowd::test
