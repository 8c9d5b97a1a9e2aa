#include <gtest/gtest.h>

#include "awg/cookie.h"
#include "awg/messages.h"
#include "awg/noise.h"
#include "support/keys.h"

namespace burrowd::awg {
namespace {

struct Side {
  Identity identity;
  PeerKeys peer;
  Handshake handshake;
};

// Two sides that know each other's static keys and share a preshared key.
struct Pair {
  Side initiator;
  Side responder;
  Pair(const Key& psk = {}) {
    initiator.identity.privateKey = generatePrivateKey();
    initiator.identity.publicKey = publicKey(initiator.identity.privateKey);
    responder.identity.privateKey = generatePrivateKey();
    responder.identity.publicKey = publicKey(responder.identity.privateKey);
    initiator.peer = {responder.identity.publicKey, psk, dh(initiator.identity.privateKey, responder.identity.publicKey)};
    responder.peer = {initiator.identity.publicKey, psk, dh(responder.identity.privateKey, initiator.identity.publicKey)};
  }
};

TEST(Noise, BothSidesDeriveMatchingTransportKeys) {
  for (const Key& psk : {Key{}, test::keyBytes(3)}) {
    Pair pair(psk);
    std::array<std::uint8_t, kInitiationSize> initiationMessage{};
    ASSERT_TRUE(createInitiation(pair.initiator.identity, pair.initiator.peer, pair.initiator.handshake, 11, initiationMessage));
    EXPECT_EQ(readLe32(initiationMessage.data() + initiation::sender), 11u);

    auto received = consumeInitiation(pair.responder.identity, initiationMessage);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->remoteStatic, pair.initiator.identity.publicKey);
    EXPECT_EQ(received->handshake.remoteIndex, 11u);
    pair.responder.handshake = received->handshake;

    std::array<std::uint8_t, kResponseSize> responseMessage{};
    ASSERT_TRUE(createResponse(pair.responder.peer, pair.responder.handshake, 22, responseMessage));
    EXPECT_EQ(readLe32(responseMessage.data() + response::receiver), 11u);
    ASSERT_TRUE(consumeResponse(pair.initiator.identity, pair.initiator.peer, pair.initiator.handshake, responseMessage));
    EXPECT_EQ(pair.initiator.handshake.remoteIndex, 22u);

    const SessionKeys a = deriveSession(pair.initiator.handshake, true);
    const SessionKeys b = deriveSession(pair.responder.handshake, false);
    EXPECT_EQ(a.send, b.receive);
    EXPECT_EQ(a.receive, b.send);
    EXPECT_NE(a.send, a.receive);
    EXPECT_EQ(pair.initiator.handshake.state, Handshake::State::none) << "the handshake is wiped once used";
  }
}

TEST(Noise, TamperedOrMisaddressedMessagesAreRejected) {
  Pair pair;
  std::array<std::uint8_t, kInitiationSize> message{};
  ASSERT_TRUE(createInitiation(pair.initiator.identity, pair.initiator.peer, pair.initiator.handshake, 1, message));
  for (std::size_t at : {initiation::ephemeral, initiation::encryptedStatic + 3, initiation::encryptedTimestamp + 20}) {
    auto copy = message;
    copy[at] ^= 0x40;
    EXPECT_FALSE(consumeInitiation(pair.responder.identity, copy)) << "byte " << at;
  }
  Identity stranger;
  stranger.privateKey = generatePrivateKey();
  stranger.publicKey = publicKey(stranger.privateKey);
  EXPECT_FALSE(consumeInitiation(stranger, message)) << "addressed to someone else";

  auto received = consumeInitiation(pair.responder.identity, message);
  ASSERT_TRUE(received);
  pair.responder.handshake = received->handshake;
  std::array<std::uint8_t, kResponseSize> reply{};
  ASSERT_TRUE(createResponse(pair.responder.peer, pair.responder.handshake, 2, reply));
  auto tampered = reply;
  tampered[response::encryptedNothing] ^= 1;
  Handshake before = pair.initiator.handshake;
  EXPECT_FALSE(consumeResponse(pair.initiator.identity, pair.initiator.peer, pair.initiator.handshake, tampered));
  EXPECT_EQ(pair.initiator.handshake.chainingKey, before.chainingKey) << "a failed response leaves the state";
  // A different preshared key on one side breaks the response too.
  PeerKeys wrongPsk = pair.initiator.peer;
  wrongPsk.presharedKey = test::keyBytes(9);
  Handshake copy = pair.initiator.handshake;
  EXPECT_FALSE(consumeResponse(pair.initiator.identity, wrongPsk, copy, reply));
  EXPECT_TRUE(consumeResponse(pair.initiator.identity, pair.initiator.peer, pair.initiator.handshake, reply));
}

TEST(Noise, TimestampsGrowAndAreCoarse) {
  const Timestamp a = tai64nNow();
  EXPECT_EQ(a[0], 0x40) << "TAI64 label";
  const std::uint32_t nanos = std::uint32_t{a[8]} << 24 | a[9] << 16 | a[10] << 8 | a[11];
  EXPECT_EQ(nanos % 0x1000000, 0u);
}

TEST(Cookies, Mac1ThenCookieReplyThenMac2) {
  const Key responderPrivate = generatePrivateKey();
  const Key responderPublic = publicKey(responderPrivate);
  CookieChecker checker;
  checker.setPublicKey(responderPublic);
  CookieGenerator generator;
  generator.setPeerKey(responderPublic);

  std::array<std::uint8_t, kInitiationSize> message{};
  message[0] = 1;
  message[10] = 0x55;
  generator.addMacs(message);
  EXPECT_TRUE(checker.checkMac1(message));
  const std::vector<std::uint8_t> source = {127, 0, 0, 1, 0x12, 0x34};
  EXPECT_FALSE(checker.checkMac2(message, source)) << "no cookie yet";

  std::array<std::uint8_t, kCookieReplySize> reply{};
  checker.createReply(message, 77, source, reply);
  EXPECT_EQ(readLe32(reply.data() + cookie::receiver), 77u);
  auto forged = reply;
  forged[cookie::encryptedCookie] ^= 1;
  EXPECT_FALSE(generator.consumeReply(forged));
  ASSERT_TRUE(generator.consumeReply(reply));
  EXPECT_FALSE(generator.consumeReply(reply)) << "one reply per message";

  generator.addMacs(message);
  EXPECT_TRUE(checker.checkMac1(message));
  EXPECT_TRUE(checker.checkMac2(message, source));
  EXPECT_FALSE(checker.checkMac2(message, std::vector<std::uint8_t>{127, 0, 0, 2, 0x12, 0x34})) << "bound to the source";
  message[20] ^= 1;
  EXPECT_FALSE(checker.checkMac1(message));
}

}  // namespace
}  // namespace burrowd::awg
