/*
 * Checks the awg crypto primitives against fixed vectors, against each other and against
 * libsodium's own calls. It covers X25519 agreement (dh and publicKey), BLAKE2s hashing (hash,
 * mac, hmac), the kdf chain, ChaCha20-Poly1305 with a counter nonce (seal, open and
 * TransportCipher), and the extended-nonce form (xseal, xopen). fromHex, keyFromHex and bytesOf
 * turn test text into keys and byte views.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <vector>

#include "awg/crypto.h"
#include "support/keys.h"

namespace burrowd::awg {
namespace {

using test::hex;

// Reads two hex digits per byte; a trailing odd digit is ignored, and std::stoi throws on a
// non-hex pair.
std::vector<std::uint8_t> fromHex(const std::string &text) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

// Expects 64 hex digits, one for each half of the Key's 32 bytes.
Key keyFromHex(const std::string &text) {
    const auto bytes = fromHex(text);
    Key key;
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

// The view points into the string's own memory, so it is valid only while that string lives; here
// each use ends within the full expression that made it.
Bytes bytesOf(const std::string &s) { return {reinterpret_cast<const std::uint8_t *>(s.data()), s.size()}; }

TEST(X25519, Rfc7748Vectors) {
    // Section 5.2, first vector.
    const auto shared = dh(keyFromHex("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4"),
                           keyFromHex("e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c"));
    ASSERT_TRUE(shared);
    EXPECT_EQ(hex(*shared), "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552");
    // Section 6.1: both sides' public keys and the shared secret.
    const Key alice = keyFromHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    const Key bob = keyFromHex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
    EXPECT_EQ(hex(publicKey(alice)), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    EXPECT_EQ(hex(publicKey(bob)), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    // dh takes our private key and the peer's public key, so both sides arrive at the same secret.
    EXPECT_EQ(hex(*dh(alice, publicKey(bob))), "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
    EXPECT_EQ(hex(*dh(bob, publicKey(alice))), "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
    // The form that takes our public key along gives the same secret.
    EXPECT_EQ(hex(*dh(alice, publicKey(alice), publicKey(bob))),
              "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
}

TEST(X25519, RefusesALowOrderPoint) {
    const Key own = generatePrivateKey();
    // Both forms of dh report failure instead of returning a shared value.
    EXPECT_FALSE(dh(own, Key{}));
    EXPECT_FALSE(dh(own, publicKey(own), Key{}));
}

TEST(Blake2s, Rfc7693AndTheProtocolsConstants) {
    // hash takes a list of parts and hashes them as one input, as the last check shows.
    EXPECT_EQ(hex(hash({bytesOf("abc")})), "508c5e8c327c14e2e1a72ba34eeb452f37458b209ed63a294d999b4c86675982");
    // The construction's hash and the hash after mixing in the identifier.
    const Hash chainingKey = hash({bytesOf("Noise_IKpsk2_25519_ChaChaPoly_BLAKE2s")});
    EXPECT_EQ(hex(chainingKey), "60e26daef327efc02ec335e2a025d2d016eb4206f87277f52d38d1988b78cd36");
    // The chaining key is hashed again together with the identifier string, giving the starting
    // hash.
    EXPECT_EQ(hex(hash({chainingKey, bytesOf("WireGuard v1 zx2c4 Jason@zx2c4.com")})),
              "2211b361081ac566691243db458ad5322d9c6c662293e8b70ee19c65ba079ef3");
    EXPECT_EQ(hash({bytesOf("ab"), bytesOf("c")}), hash({bytesOf("abc")})) << "parts are concatenated";
}

TEST(Blake2s, KeyedAndHmacAgreeWithAnIndependentImplementation) {
    // Expected values from Python's hashlib.blake2s and hmac modules.
    Key key;
    // The key bytes are 0, 1, ..., 31.
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i);
    // mac gives a 16-byte keyed BLAKE2s value (32 hex digits), while hmac gives a full 32-byte
    // hash.
    EXPECT_EQ(hex(mac(key, {bytesOf("velto")})), "964c11be0e090bc791d122b804e0ab14");
    EXPECT_EQ(hex(hmac(key, {bytesOf("velto")})), "3234e58d30b96973c0349f85ee5c412ee1bed1c49e163e8fa80a73a5c65d5412");
}

TEST(Kdf, OutputsChainFromTheFirstHmac) {
    const Hash chaining = hash({bytesOf("chain")});
    Hash outputs[3];
    // kdf fills as many outputs as the array holds: here, 3.
    kdf(chaining, bytesOf("input"), outputs);
    // Outputs chain as follows: secret = hmac(chaining, input), first = hmac(secret, 1), and each
    // later output = hmac(secret, previous output followed by its index byte).
    const Hash secret = hmac(chaining, {bytesOf("input")});
    const std::uint8_t one = 1, two = 2, three = 3;
    EXPECT_EQ(outputs[0], hmac(secret, {Bytes(&one, 1)}));
    EXPECT_EQ(outputs[1], hmac(secret, {outputs[0], Bytes(&two, 1)}));
    EXPECT_EQ(outputs[2], hmac(secret, {outputs[1], Bytes(&three, 1)}));
    Hash firstOnly[1];
    // Asking for one output gives the same first output as asking for three.
    kdf(chaining, bytesOf("input"), firstOnly);
    EXPECT_EQ(firstOnly[0], outputs[0]);
}

TEST(Aead, MatchesLibsodiumsIetfConstructionWithTheProtocolsNonce) {
    const Key key = test::keyBytes(5);
    const std::string plaintext = "packet payload of some length";
    const std::string associated = "header";
    const std::uint64_t counter = 0x0102030405060708ull;
    std::vector<std::uint8_t> ours(plaintext.size() + kTagSize);
    // seal writes the ciphertext followed by the tag, so the output is plaintext size + kTagSize
    // bytes.
    seal(key, counter, bytesOf(plaintext), bytesOf(associated), ours.data());

    // The nonce is 4 zero bytes followed by the counter in little-endian order: 0x0102030405060708
    // gives 08 07 06 05 04 03 02 01.
    std::uint8_t nonce[12] = {0, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1};
    std::vector<std::uint8_t> theirs(plaintext.size() + kTagSize);
    unsigned long long size = 0;
    crypto_aead_chacha20poly1305_ietf_encrypt(theirs.data(), &size, bytesOf(plaintext).data(), plaintext.size(),
                                              bytesOf(associated).data(), associated.size(), nullptr, nonce,
                                              key.data());
    EXPECT_EQ(ours, theirs);

    std::string opened(plaintext.size(), '\0');
    EXPECT_TRUE(open(key, counter, ours, bytesOf(associated), reinterpret_cast<std::uint8_t *>(opened.data())));
    EXPECT_EQ(opened, plaintext);
    // Flipping one ciphertext bit makes open fail; the bit is then restored so that the next check
    // changes only the counter.
    ours[3] ^= 1;
    EXPECT_FALSE(open(key, counter, ours, bytesOf(associated), reinterpret_cast<std::uint8_t *>(opened.data())));
    ours[3] ^= 1;
    EXPECT_FALSE(open(key, counter + 1, ours, bytesOf(associated), reinterpret_cast<std::uint8_t *>(opened.data())));
}

TEST(TransportCipher, SealsInPlaceAndOpensWhatTheOneShotFormSealed) {
    const Key key = test::keyBytes(6);
    TransportCipher sender(key, true), receiver(key, false);
    for (std::uint64_t counter : {0ull, 1ull, 1000ull}) {
        // The buffer is filled with the counter's low byte, with room for the tag after the 64
        // plaintext bytes.
        std::vector<std::uint8_t> buffer(64 + kTagSize, static_cast<std::uint8_t>(counter));
        const std::vector<std::uint8_t> plain(buffer.begin(), buffer.begin() + 64);
        // Input and output share one buffer, and the in-place result must equal the one-shot seal
        // with empty associated data.
        sender.seal(counter, {buffer.data(), 64}, buffer.data());
        std::vector<std::uint8_t> expected(64 + kTagSize);
        seal(key, counter, plain, {}, expected.data());
        EXPECT_EQ(buffer, expected);
        std::vector<std::uint8_t> opened(64);
        ASSERT_TRUE(receiver.open(counter, buffer, opened.data()));
        EXPECT_EQ(opened, plain);
    }
    // Input shorter than a tag cannot be opened.
    std::vector<std::uint8_t> tooShort(kTagSize - 1);
    std::uint8_t out[1];
    EXPECT_FALSE(receiver.open(0, tooShort, out));
}

TEST(XAead, RoundTripsAndRejectsAWrongAssociatedValue) {
    const Key key = test::keyBytes(7);
    std::array<std::uint8_t, 24> nonce{};
    nonce[0] = 9;
    const std::string cookie = "sixteen byte val";
    std::vector<std::uint8_t> sealed(cookie.size() + kTagSize);
    // The associated value given when sealing must be given again when opening, or xopen fails.
    xseal(key, nonce, bytesOf(cookie), bytesOf("mac1"), sealed.data());
    std::string opened(cookie.size(), '\0');
    EXPECT_TRUE(xopen(key, nonce, sealed, bytesOf("mac1"), reinterpret_cast<std::uint8_t *>(opened.data())));
    EXPECT_EQ(opened, cookie);
    EXPECT_FALSE(xopen(key, nonce, sealed, bytesOf("mac2"), reinterpret_cast<std::uint8_t *>(opened.data())));
}

} // namespace
} // namespace burrowd::awg
