#pragma once
// The protocol's primitives, all from OpenSSL 3 and libsodium.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>

namespace burrowd::awg {

using Key = std::array<std::uint8_t, 32>;
using Hash = std::array<std::uint8_t, 32>;
using Mac = std::array<std::uint8_t, 16>;
using Bytes = std::span<const std::uint8_t>;

constexpr std::size_t kTagSize = 16;

void randomBytes(std::span<std::uint8_t> out);
std::uint32_t randomBelow(std::uint32_t bound); // uniform in [0, bound)

Key generatePrivateKey();
Key publicKey(const Key &privateKey);
// X25519; empty when the result is all zeros (a low-order peer point).
std::optional<Key> dh(const Key &privateKey, const Key &peerKey);
// The same when our public key is at hand, which spares OpenSSL from deriving it again.
std::optional<Key> dh(const Key &privateKey, const Key &ownPublicKey, const Key &peerKey);

Hash hash(std::initializer_list<Bytes> parts);                  // BLAKE2s-256
Mac mac(Bytes key, std::initializer_list<Bytes> parts);         // keyed BLAKE2s-128
Hash hmac(const Hash &key, std::initializer_list<Bytes> parts); // HMAC-BLAKE2s
// The protocol's HKDF: fills 1 to 3 outputs from the chaining key and the input.
void kdf(const Hash &chainingKey, Bytes input, std::span<Hash> outputs);

// ChaCha20-Poly1305 with the protocol's nonce (32 zero bits and a little-endian 64-bit counter).
// out must hold plaintext + 16 bytes when sealing, ciphertext - 16 when opening.
void seal(const Key &key, std::uint64_t counter, Bytes plaintext, Bytes associated, std::uint8_t *out);
bool open(const Key &key, std::uint64_t counter, Bytes ciphertext, Bytes associated, std::uint8_t *out);

// The same AEAD with its cipher context kept, for the transport path.
class TransportCipher {
public:
    TransportCipher(const Key &key, bool encrypt);
    ~TransportCipher();
    TransportCipher(const TransportCipher &) = delete;
    TransportCipher &operator=(const TransportCipher &) = delete;
    void seal(std::uint64_t counter, Bytes plaintext, std::uint8_t *out);
    bool open(std::uint64_t counter, Bytes ciphertext, std::uint8_t *out);

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// XChaCha20-Poly1305 for cookie replies.
void xseal(const Key &key, const std::array<std::uint8_t, 24> &nonce, Bytes plaintext, Bytes associated,
           std::uint8_t *out);
bool xopen(const Key &key, const std::array<std::uint8_t, 24> &nonce, Bytes ciphertext, Bytes associated,
           std::uint8_t *out);

// Overwrites key material so it does not linger in freed memory.
void wipe(void *data, std::size_t size);

} // namespace burrowd::awg
