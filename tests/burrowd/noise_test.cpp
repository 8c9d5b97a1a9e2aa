/*
 * Tests for the Noise handshake and the cookie MACs, run through a pair of freshly keyed sides.
 * Pair gives each side an identity and a peer entry for the other. Each handshake test then passes
 * messages in a fixed order: createInitiation, consumeInitiation, createResponse, consumeResponse,
 * deriveSession. Other tests check that altered or misaddressed messages are refused and that
 * timestamps order correctly and in coarse steps. The cookie test runs mac1, then a cookie reply,
 * then mac2 bound to a source.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <iterator>

#include "awg/cookie.h"
#include "awg/messages.h"
#include "awg/noise.h"
#include "support/keys.h"

namespace burrowd::awg {
namespace {

// Per-side state: its own keys, what it knows of the other side, and the handshake in progress.
struct Side {
    Identity identity;
    PeerKeys peer;
    Handshake handshake;
};

// Two sides that know each other's static keys and share a preshared key.
struct Pair {
    Side initiator;
    Side responder;
    // Each peer entry holds the other side's public key, the shared preshared key, and the DH
    // result of this side's private key with the other's public key.
    Pair(const Key &psk = {}) {
        initiator.identity.privateKey = generatePrivateKey();
        initiator.identity.publicKey = publicKey(initiator.identity.privateKey);
        responder.identity.privateKey = generatePrivateKey();
        responder.identity.publicKey = publicKey(responder.identity.privateKey);
        initiator.peer = {responder.identity.publicKey, psk,
                          dh(initiator.identity.privateKey, responder.identity.publicKey)};
        responder.peer = {initiator.identity.publicKey, psk,
                          dh(responder.identity.privateKey, initiator.identity.publicKey)};
    }
};

TEST(Noise, BothSidesDeriveMatchingTransportKeys) {
    // Runs the whole exchange once with a default-constructed key and once with a test key, so
    // both preshared-key cases must agree.
    for (const Key &psk : {Key{}, test::keyBytes(3)}) {
        Pair pair(psk);
        std::array<std::uint8_t, kInitiationSize> initiationMessage{};
        ASSERT_TRUE(createInitiation(pair.initiator.identity, pair.initiator.peer, pair.initiator.handshake, 11,
                                     initiationMessage));
        // The sender index passed in, 11, must appear little-endian at the sender offset.
        EXPECT_EQ(readLe32(initiationMessage.data() + initiation::sender), 11u);

        auto received = consumeInitiation(pair.responder.identity, initiationMessage);
        ASSERT_TRUE(received);
        EXPECT_EQ(received->remoteStatic, pair.initiator.identity.publicKey);
        EXPECT_EQ(received->handshake.remoteIndex, 11u);
        // createResponse builds on the state that consumeInitiation returned, so it is adopted
        // first.
        pair.responder.handshake = received->handshake;

        std::array<std::uint8_t, kResponseSize> responseMessage{};
        ASSERT_TRUE(createResponse(pair.responder.peer, pair.responder.handshake, 22, responseMessage));
        // The response echoes the initiator's index 11, and the initiator learns the responder's
        // index 22 from it.
        EXPECT_EQ(readLe32(responseMessage.data() + response::receiver), 11u);
        ASSERT_TRUE(
            consumeResponse(pair.initiator.identity, pair.initiator.peer, pair.initiator.handshake, responseMessage));
        EXPECT_EQ(pair.initiator.handshake.remoteIndex, 22u);

        // The flag picks the initiator role, so the keys cross: one side's send key is the other's
        // receive key.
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
    // One bit is flipped in the ephemeral key, the encrypted static key and the encrypted
    // timestamp, each in its own copy; every copy must be refused.
    for (std::size_t at :
         {initiation::ephemeral, initiation::encryptedStatic + 3, initiation::encryptedTimestamp + 20}) {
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
    // The snapshot shows that a refused response leaves the chaining key unchanged, so the genuine
    // reply still succeeds at the end.
    Handshake before = pair.initiator.handshake;
    EXPECT_FALSE(consumeResponse(pair.initiator.identity, pair.initiator.peer, pair.initiator.handshake, tampered));
    EXPECT_EQ(pair.initiator.handshake.chainingKey, before.chainingKey) << "a failed response leaves the state";
    // A different preshared key on one side breaks the response too.
    PeerKeys wrongPsk = pair.initiator.peer;
    wrongPsk.presharedKey = test::keyBytes(9);
    // The attempt with the wrong key runs on a copy so that it cannot disturb the real handshake
    // state.
    Handshake copy = pair.initiator.handshake;
    EXPECT_FALSE(consumeResponse(pair.initiator.identity, wrongPsk, copy, reply));
    EXPECT_TRUE(consumeResponse(pair.initiator.identity, pair.initiator.peer, pair.initiator.handshake, reply));
}

TEST(Noise, TimestampsGrowAndAreCoarse) {
    using namespace std::chrono;
    const system_clock::time_point epoch{};
    // Worked case: 1 s gives the 8-byte big-endian seconds field 0x4000000000000001. The
    // nanoseconds 3*0x1000000+5 are cut down to 0x03000000, dropping the 5.
    const Timestamp one = tai64n(epoch + seconds(1) + nanoseconds(0x1000000 * 3 + 5));
    EXPECT_EQ(one, (Timestamp{0x40, 0, 0, 0, 0, 0, 0, 1, 0x03, 0, 0, 0})) << "TAI64 label, seconds, coarse nanoseconds";

    // Each moment against the one before it: later ones never compare lower, within one step they tie.
    const struct {
        system_clock::time_point at;
        int order;
    } moments[] = {
        {epoch + seconds(5) + milliseconds(1), 0}, // the first, compared with nothing
        {epoch + seconds(5) + milliseconds(16), 0},  {epoch + seconds(5) + milliseconds(17), 1},
        {epoch + seconds(5) + milliseconds(999), 1}, {epoch + seconds(6), 1},
        {epoch + hours(24 * 365 * 60), 1},
    };
    // Starts at 1 because each entry is compared with the one before it.
    for (std::size_t i = 1; i < std::size(moments); ++i) {
        const Timestamp before = tai64n(moments[i - 1].at), after = tai64n(moments[i].at);
        // A byte-wise comparison works because the fields are big-endian. For example, 5 s+16 ms
        // and 5 s+1 ms both fall in step 0 and tie, while 17 ms reaches step 1.
        const int order = std::memcmp(after.data(), before.data(), after.size());
        // A negative result is kept as it is, so it can never match an expected 0 or 1.
        EXPECT_EQ(order > 0 ? 1 : order, moments[i].order) << "moment " << i;
    }
    const Timestamp now = tai64nNow();
    // The current time must come strictly after the time one second ago.
    EXPECT_GT(std::memcmp(now.data(), tai64n(system_clock::now() - seconds(1)).data(), now.size()), 0);
}

TEST(Cookies, Mac1ThenCookieReplyThenMac2) {
    const Key responderPrivate = generatePrivateKey();
    const Key responderPublic = publicKey(responderPrivate);
    CookieChecker checker;
    checker.setPublicKey(responderPublic);
    CookieGenerator generator;
    generator.setPeerKey(responderPublic);

    std::array<std::uint8_t, kInitiationSize> message{};
    // A few nonzero bytes give the MACs some content to cover.
    message[0] = 1;
    message[10] = 0x55;
    // No cookie is held yet, so mac1 verifies but mac2 cannot.
    generator.addMacs(message);
    EXPECT_TRUE(checker.checkMac1(message));
    // Opaque source bytes the cookie is bound to; changing one of them later makes mac2 fail.
    const std::vector<std::uint8_t> source = {127, 0, 0, 1, 0x12, 0x34};
    EXPECT_FALSE(checker.checkMac2(message, source)) << "no cookie yet";

    std::array<std::uint8_t, kCookieReplySize> reply{};
    // 77 is written as the receiver index of the reply.
    checker.createReply(message, 77, source, reply);
    EXPECT_EQ(readLe32(reply.data() + cookie::receiver), 77u);
    auto forged = reply;
    forged[cookie::encryptedCookie] ^= 1;
    // A changed encrypted cookie is refused, and a valid reply is accepted only once.
    EXPECT_FALSE(generator.consumeReply(forged));
    ASSERT_TRUE(generator.consumeReply(reply));
    EXPECT_FALSE(generator.consumeReply(reply)) << "one reply per message";

    // The MACs are added again, so mac2 is now computed from the stored cookie.
    generator.addMacs(message);
    EXPECT_TRUE(checker.checkMac1(message));
    EXPECT_TRUE(checker.checkMac2(message, source));
    EXPECT_FALSE(checker.checkMac2(message, std::vector<std::uint8_t>{127, 0, 0, 2, 0x12, 0x34}))
        << "bound to the source";
    // Changing a covered byte after the MACs are added breaks mac1.
    message[20] ^= 1;
    EXPECT_FALSE(checker.checkMac1(message));
}

} // namespace
} // namespace burrowd::awg
