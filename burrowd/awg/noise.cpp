/*
 * Implements WireGuard's handshake: the initiator builds an initiation with createInitiation, the
 * responder reads it with consumeInitiation and answers with createResponse, the initiator checks
 * the answer with consumeResponse, and each side then calls deriveSession to split the final
 * chaining key into send and receive keys. A Handshake carries the chaining key and transcript
 * hash between these calls. The steps that update a caller's Handshake build the new state apart
 * and store it only on success, so a failed message leaves the earlier state untouched.
 */
#include "awg/noise.h"

#include <chrono>
#include <cstring>

#include "awg/messages.h"

namespace burrowd::awg {
namespace {

// Excludes the terminating zero, since strlen stops before it.
Bytes text(const char *s) { return {reinterpret_cast<const std::uint8_t *>(s), std::strlen(s)}; }

// Both starting values are hashed once on first use and then shared; the initial hash builds on
// the chaining key, so every handshake starts from the same transcript.
const Hash &initialChainingKey() {
    static const Hash value = hash({text(kConstruction)});
    return value;
}

const Hash &initialHash() {
    static const Hash value = hash({initialChainingKey(), text(kIdentifier)});
    return value;
}

// Both sides must mix the same bytes in the same order, or the sealed fields later fail to open.
Hash mixHash(const Hash &h, Bytes data) { return hash({h, data}); }

// Keeps only the first derived value, which callers store as the new chaining key.
Hash kdf1(const Hash &chainingKey, Bytes input) {
    Hash out[1];
    kdf(chainingKey, input, out);
    return out[0];
}

// Advances the chaining key and returns the next message key.
Key kdf2(Hash &chainingKey, Bytes input) {
    Hash out[2];
    kdf(chainingKey, input, out);
    chainingKey = out[0];
    Key key = out[1];
    // The temporaries are wiped so the returned key and the updated chaining key are the only
    // copies left.
    wipe(out, sizeof out);
    return key;
}

} // namespace

Timestamp tai64nNow() { return tai64n(std::chrono::system_clock::now()); }

Timestamp tai64n(std::chrono::system_clock::time_point at) {
    using namespace std::chrono;
    const auto now = at.time_since_epoch();
    // TAI64 label: 2^62 plus the Unix seconds, written big-endian into the first 8 bytes, followed
    // by 4 big-endian nanosecond bytes.
    const std::uint64_t seconds =
        (std::uint64_t{1} << 62) + static_cast<std::uint64_t>(duration_cast<std::chrono::seconds>(now).count());
    std::uint32_t nanos = static_cast<std::uint32_t>(duration_cast<nanoseconds>(now).count() % 1000000000);
    // Rounds the nanoseconds down to a multiple of 2^24: 123456789 becomes 117440512, since
    // 123456789 % 16777216 is 6016277.
    nanos -= nanos % 0x1000000;
    Timestamp out;
    for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(seconds >> (56 - 8 * i));
    for (int i = 0; i < 4; ++i) out[8 + i] = static_cast<std::uint8_t>(nanos >> (24 - 8 * i));
    return out;
}

void Handshake::clear() {
    // Overwrites every field, key material included, then sets state explicitly so the cleared
    // handshake reads as none.
    wipe(this, sizeof *this);
    state = State::none;
}

bool createInitiation(const Identity &local, const PeerKeys &peer, Handshake &handshake, std::uint32_t localIndex,
                      std::span<std::uint8_t> message) {
    // Fails without the precomputed static-static secret, before any byte of message is written.
    if (!peer.staticShared) return false;
    Handshake next;
    next.chainingKey = initialChainingKey();
    next.hash = mixHash(initialHash(), peer.remoteStatic);
    next.localEphemeral = generatePrivateKey();
    next.localEphemeralPublic = publicKey(next.localEphemeral);
    const Key &ephemeral = next.localEphemeralPublic;
    // message must hold at least kInitiationSize bytes; only the ephemeral, the two sealed fields
    // and the sender index are written here, not the type or mac fields.
    std::memcpy(message.data() + initiation::ephemeral, ephemeral.data(), 32);
    next.chainingKey = kdf1(next.chainingKey, ephemeral);
    next.hash = mixHash(next.hash, ephemeral);

    // Our ephemeral with the peer's static; the resulting key seals our public key, and the sealed
    // bytes, tag included, go into the hash.
    const auto shared = dh(next.localEphemeral, next.localEphemeralPublic, peer.remoteStatic);
    if (!shared) return false;
    Key key = kdf2(next.chainingKey, *shared);
    seal(key, 0, local.publicKey, next.hash, message.data() + initiation::encryptedStatic);
    next.hash = mixHash(next.hash, message.subspan(initiation::encryptedStatic, 32 + kTagSize));

    // The second key comes from the static-static secret and seals the current TAI64N time.
    key = kdf2(next.chainingKey, *peer.staticShared);
    const Timestamp timestamp = tai64nNow();
    seal(key, 0, timestamp, next.hash, message.data() + initiation::encryptedTimestamp);
    next.hash = mixHash(next.hash, message.subspan(initiation::encryptedTimestamp, 12 + kTagSize));
    wipe(key.data(), key.size());

    writeLe32(message.data() + initiation::sender, localIndex);
    next.localIndex = localIndex;
    next.state = Handshake::State::initiationSent;
    handshake = next;
    return true;
}

std::optional<ReceivedInitiation> consumeInitiation(const Identity &local, std::span<const std::uint8_t> message) {
    ReceivedInitiation out;
    Handshake &hs = out.handshake;
    hs.chainingKey = initialChainingKey();
    // Mirrors createInitiation, where the initiator mixed in our public key as the peer's static,
    // so the hashes agree only if this identity is the intended responder.
    hs.hash = mixHash(initialHash(), local.publicKey);
    std::memcpy(hs.remoteEphemeral.data(), message.data() + initiation::ephemeral, 32);
    hs.chainingKey = kdf1(hs.chainingKey, hs.remoteEphemeral);
    hs.hash = mixHash(hs.hash, hs.remoteEphemeral);

    // Our static with their ephemeral yields the same secret as their ephemeral with our static.
    const auto shared = dh(local.privateKey, local.publicKey, hs.remoteEphemeral);
    if (!shared) return std::nullopt;
    Key key = kdf2(hs.chainingKey, *shared);
    const auto encryptedStatic = message.subspan(initiation::encryptedStatic, 32 + kTagSize);
    // If the static does not open, the initiation was not made for this identity or was altered,
    // and nothing is returned.
    if (!open(key, 0, encryptedStatic, hs.hash, out.remoteStatic.data())) return std::nullopt;
    hs.hash = mixHash(hs.hash, encryptedStatic);

    // The sender's static is known only now; this secret must equal the initiator's staticShared
    // for the timestamp to open.
    const auto staticShared = dh(local.privateKey, local.publicKey, out.remoteStatic);
    if (!staticShared) return std::nullopt;
    key = kdf2(hs.chainingKey, *staticShared);
    const auto encryptedTimestamp = message.subspan(initiation::encryptedTimestamp, 12 + kTagSize);
    if (!open(key, 0, encryptedTimestamp, hs.hash, out.timestamp.data())) return std::nullopt;
    hs.hash = mixHash(hs.hash, encryptedTimestamp);
    wipe(key.data(), key.size());

    // No peer is looked up here; the caller receives the sender's static key and timestamp and
    // must match them itself, and localIndex stays unset.
    hs.remoteIndex = readLe32(message.data() + initiation::sender);
    hs.state = Handshake::State::initiationReceived;
    return out;
}

namespace {
// The part both sides compute alike once the two ephemerals are known.
Key mixPresharedKey(const PeerKeys &peer, Handshake &hs) {
    // Three outputs: the next chaining key, a value mixed into the hash, and the key that seals or
    // opens the empty payload.
    Hash out[3];
    kdf(hs.chainingKey, peer.presharedKey, out);
    hs.chainingKey = out[0];
    hs.hash = mixHash(hs.hash, out[1]);
    Key key = out[2];
    wipe(out, sizeof out);
    return key;
}
} // namespace

bool createResponse(const PeerKeys &peer, Handshake &handshake, std::uint32_t localIndex,
                    std::span<std::uint8_t> message) {
    // Only a just-consumed initiation can be answered.
    if (handshake.state != Handshake::State::initiationReceived) return false;
    Handshake next = handshake;
    next.localEphemeral = generatePrivateKey();
    next.localEphemeralPublic = publicKey(next.localEphemeral);
    const Key &ephemeral = next.localEphemeralPublic;
    std::memcpy(message.data() + response::ephemeral, ephemeral.data(), 32);
    next.chainingKey = kdf1(next.chainingKey, ephemeral);
    next.hash = mixHash(next.hash, ephemeral);

    // The order ee then es must match consumeResponse's ee then se, because es here and se on the
    // initiator's side are the same secret.
    const auto ee = dh(next.localEphemeral, next.localEphemeralPublic, next.remoteEphemeral);
    const auto es = dh(next.localEphemeral, next.localEphemeralPublic, peer.remoteStatic);
    if (!ee || !es) return false;
    next.chainingKey = kdf1(next.chainingKey, *ee);
    next.chainingKey = kdf1(next.chainingKey, *es);
    Key key = mixPresharedKey(peer, next);
    // An empty plaintext seals to a tag alone, the 16 bytes between encryptedNothing and mac1.
    seal(key, 0, {}, next.hash, message.data() + response::encryptedNothing);
    next.hash = mixHash(next.hash, message.subspan(response::encryptedNothing, kTagSize));
    wipe(key.data(), key.size());

    writeLe32(message.data() + response::sender, localIndex);
    writeLe32(message.data() + response::receiver, next.remoteIndex);
    next.localIndex = localIndex;
    next.state = Handshake::State::responseSent;
    handshake = next;
    return true;
}

bool consumeResponse(const Identity &local, const PeerKeys &peer, Handshake &handshake,
                     std::span<const std::uint8_t> message) {
    // Valid only after our own initiation has been sent.
    if (handshake.state != Handshake::State::initiationSent) return false;
    Handshake next = handshake;
    std::memcpy(next.remoteEphemeral.data(), message.data() + response::ephemeral, 32);
    next.chainingKey = kdf1(next.chainingKey, next.remoteEphemeral);
    next.hash = mixHash(next.hash, next.remoteEphemeral);

    const auto ee = dh(next.localEphemeral, next.localEphemeralPublic, next.remoteEphemeral);
    const auto se = dh(local.privateKey, local.publicKey, next.remoteEphemeral);
    if (!ee || !se) return false;
    next.chainingKey = kdf1(next.chainingKey, *ee);
    next.chainingKey = kdf1(next.chainingKey, *se);
    Key key = mixPresharedKey(peer, next);
    const auto encryptedNothing = message.subspan(response::encryptedNothing, kTagSize);
    // Receives the empty plaintext; it has one byte so the array is not zero-sized.
    std::uint8_t nothing[1];
    const bool ok = open(key, 0, encryptedNothing, next.hash, nothing);
    // The key is wiped before the result is checked, so it does not survive a failed open either.
    wipe(key.data(), key.size());
    if (!ok) return false;
    next.hash = mixHash(next.hash, encryptedNothing);
    next.remoteIndex = readLe32(message.data() + response::sender);
    next.state = Handshake::State::responseSent; // both messages done
    handshake = next;
    return true;
}

SessionKeys deriveSession(Handshake &handshake, bool initiator) {
    Hash out[2];
    // With empty input, both outputs depend on the chaining key alone.
    kdf(handshake.chainingKey, {}, out);
    SessionKeys keys;
    // The initiator sends with the first output and the responder receives with it, so each side's
    // send key is the other's receive key.
    keys.send = initiator ? out[0] : out[1];
    keys.receive = initiator ? out[1] : out[0];
    wipe(out, sizeof out);
    // Clearing returns state to none, so createResponse and consumeResponse reject this handshake
    // until a new initiation.
    handshake.clear();
    return keys;
}

} // namespace burrowd::awg
