/*
 * Computes and checks the two 16-byte MACs at the end of each handshake message, and builds and
 * reads cookie replies. CookieChecker works on the receiving side: mac1 is keyed by a hash of its
 * own public key, and mac2 by a cookie derived from the sender's source under a random secret that
 * is renewed after 120 s. CookieGenerator works on the sending side: addMacs fills both MACs and
 * remembers mac1, which consumeReply needs to open a reply. The key setters must run before the
 * other calls.
 */
#include "awg/cookie.h"

#include <openssl/crypto.h>

#include <cstring>

#include "awg/messages.h"

namespace burrowd::awg {
namespace {

constexpr auto kCookieLifetime = std::chrono::seconds(120);

Bytes label(const char *s) { return {reinterpret_cast<const std::uint8_t *>(s), std::strlen(s)}; }

// A message ends with mac1 and then mac2, 16 bytes each. mac1 covers everything before it, and
// mac2 covers everything before it, mac1 included.
std::size_t mac1Offset(std::span<const std::uint8_t> message) { return message.size() - 32; }
std::size_t mac2Offset(std::span<const std::uint8_t> message) { return message.size() - 16; }

} // namespace

void CookieChecker::setPublicKey(const Key &ownPublicKey) {
    mac1Key_ = hash({label(kLabelMac1), ownPublicKey});
    cookieKey_ = hash({label(kLabelCookie), ownPublicKey});
}

bool CookieChecker::checkMac1(std::span<const std::uint8_t> message) const {
    const std::size_t at = mac1Offset(message);
    const Mac expected = mac(mac1Key_, {message.first(at)});
    return CRYPTO_memcmp(expected.data(), message.data() + at, 16) == 0;
}

Mac CookieChecker::cookieFor(std::span<const std::uint8_t> source) {
    // The secret is made on first need and replaced once it is older than 120 s; cookies issued
    // under the old secret then stop verifying.
    if (!hasSecret_ || Clock::now() - secretBorn_ > kCookieLifetime) {
        randomBytes(secret_);
        secretBorn_ = Clock::now();
        hasSecret_ = true;
    }
    return mac(secret_, {source});
}

bool CookieChecker::checkMac2(std::span<const std::uint8_t> message, std::span<const std::uint8_t> source) {
    // Without a live secret no mac2 can pass, and this check never renews the secret itself.
    if (!hasSecret_ || Clock::now() - secretBorn_ > kCookieLifetime) return false;
    const Mac cookie = mac(secret_, {source});
    const std::size_t at = mac2Offset(message);
    const Mac expected = mac(cookie, {message.first(at)});
    return CRYPTO_memcmp(expected.data(), message.data() + at, 16) == 0;
}

void CookieChecker::createReply(std::span<const std::uint8_t> message, std::uint32_t receiverIndex,
                                std::span<const std::uint8_t> source, std::span<std::uint8_t> reply) {
    const Mac cookie = cookieFor(source);
    std::array<std::uint8_t, 24> nonce;
    randomBytes(nonce);
    writeLe32(reply.data() + cookie::receiver, receiverIndex);
    std::memcpy(reply.data() + cookie::nonce, nonce.data(), nonce.size());
    // The cookie is sealed under a random 24-byte nonce with the message's mac1 as associated
    // data, so it opens only for a sender that knows that mac1.
    xseal(cookieKey_, nonce, cookie, message.subspan(mac1Offset(message), 16), reply.data() + cookie::encryptedCookie);
}

void CookieGenerator::setPeerKey(const Key &peerPublicKey) {
    mac1Key_ = hash({label(kLabelMac1), peerPublicKey});
    cookieKey_ = hash({label(kLabelCookie), peerPublicKey});
}

void CookieGenerator::addMacs(std::span<std::uint8_t> message) {
    const std::size_t at1 = mac1Offset(message);
    const Mac mac1 = mac(mac1Key_, {message.first(at1)});
    std::memcpy(message.data() + at1, mac1.data(), 16);
    lastMac1_ = mac1;
    hasLastMac1_ = true;
    const std::size_t at2 = mac2Offset(message);
    // mac2 stays zeros unless a cookie arrived less than 120 s ago.
    if (hasCookie_ && Clock::now() - cookieBorn_ < kCookieLifetime) {
        const Mac mac2 = mac(cookie_, {message.first(at2)});
        std::memcpy(message.data() + at2, mac2.data(), 16);
    } else {
        std::memset(message.data() + at2, 0, 16);
    }
}

bool CookieGenerator::consumeReply(std::span<const std::uint8_t> reply) {
    if (!hasLastMac1_) return false;
    std::array<std::uint8_t, 24> nonce;
    std::memcpy(nonce.data(), reply.data() + cookie::nonce, nonce.size());
    Mac cookie;
    // Fails unless the reply was sealed with the mac1 of our last message.
    if (!xopen(cookieKey_, nonce, reply.subspan(cookie::encryptedCookie, 16 + kTagSize), lastMac1_, cookie.data()))
        return false;
    cookie_ = cookie;
    cookieBorn_ = Clock::now();
    hasCookie_ = true;
    hasLastMac1_ = false; // one reply per message sent
    return true;
}

} // namespace burrowd::awg
