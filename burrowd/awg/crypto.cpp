/*
 * Wraps the handshake and transport primitives on OpenSSL and libsodium: BLAKE2s hashing, a
 * 16-byte keyed BLAKE2s MAC, HMAC over BLAKE2s with a chained key derivation on top of it,
 * ChaCha20-Poly1305 with a 64-bit counter nonce, XChaCha20-Poly1305, and X25519. Library failures
 * throw through require, while input that fails to verify or agree gives false or nullopt. seal
 * and open build a fresh cipher context per call; TransportCipher keys one context once and only
 * sets a new nonce for each packet.
 */
#include "awg/crypto.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <sodium.h>

#include <cstring>
#include <stdexcept>

namespace burrowd::awg {
namespace {

// Failures here mean a broken OpenSSL installation, not bad input: they are not recoverable.
void require(bool ok, const char *what) {
    if (!ok) throw std::runtime_error(std::string("crypto: ") + what);
}

const EVP_MD *blake2s() {
    // Fetched once on first use and kept for the whole process; the check still runs on every
    // call.
    static EVP_MD *md = EVP_MD_fetch(nullptr, "BLAKE2S-256", nullptr);
    require(md != nullptr, "BLAKE2S-256 unavailable");
    return md;
}

EVP_MAC *macAlgorithm(const char *name) {
    EVP_MAC *algorithm = EVP_MAC_fetch(nullptr, name, nullptr);
    require(algorithm != nullptr, name);
    return algorithm;
}

const EVP_CIPHER *chacha() {
    static const EVP_CIPHER *cipher = EVP_chacha20_poly1305();
    return cipher;
}

// The 12-byte nonce is four zero bytes, then the counter little-endian: counter 1 gives 00 00 00
// 00 01 followed by seven zero bytes.
std::array<std::uint8_t, 12> nonceFor(std::uint64_t counter) {
    std::array<std::uint8_t, 12> nonce{};
    for (int i = 0; i < 8; ++i) nonce[4 + i] = static_cast<std::uint8_t>(counter >> (8 * i));
    return nonce;
}

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

// Only the key is set here; each seal or open sets its own nonce on the same context.
CipherContext keyedContext(const Key &key, bool encrypt) {
    CipherContext context(EVP_CIPHER_CTX_new());
    require(context && EVP_CipherInit_ex(context.get(), chacha(), nullptr, key.data(), nullptr, encrypt ? 1 : 0) == 1,
            "chacha20-poly1305 init");
    return context;
}

// out must hold plaintext.size() + kTagSize bytes: the ciphertext, then the tag. Empty associated
// data or plaintext skip their update calls, so an empty plaintext yields the tag alone.
void sealWith(EVP_CIPHER_CTX *context, std::uint64_t counter, Bytes plaintext, Bytes associated, std::uint8_t *out) {
    const auto nonce = nonceFor(counter);
    int length = 0;
    require(EVP_CipherInit_ex(context, nullptr, nullptr, nullptr, nonce.data(), 1) == 1, "nonce");
    if (!associated.empty())
        require(EVP_EncryptUpdate(context, nullptr, &length, associated.data(), static_cast<int>(associated.size())) ==
                    1,
                "aad");
    if (!plaintext.empty())
        require(EVP_EncryptUpdate(context, out, &length, plaintext.data(), static_cast<int>(plaintext.size())) == 1,
                "seal");
    require(EVP_EncryptFinal_ex(context, out + plaintext.size(), &length) == 1, "seal final");
    require(EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_GET_TAG, kTagSize, out + plaintext.size()) == 1, "tag");
}

// Writes size bytes to out before the tag is checked, so out is meaningful only when this returns
// true. Input shorter than a tag is refused at once.
bool openWith(EVP_CIPHER_CTX *context, std::uint64_t counter, Bytes ciphertext, Bytes associated, std::uint8_t *out) {
    if (ciphertext.size() < kTagSize) return false;
    const std::size_t size = ciphertext.size() - kTagSize;
    const auto nonce = nonceFor(counter);
    int length = 0;
    if (EVP_CipherInit_ex(context, nullptr, nullptr, nullptr, nonce.data(), 0) != 1) return false;
    if (!associated.empty() &&
        EVP_DecryptUpdate(context, nullptr, &length, associated.data(), static_cast<int>(associated.size())) != 1)
        return false;
    if (size > 0 && EVP_DecryptUpdate(context, out, &length, ciphertext.data(), static_cast<int>(size)) != 1)
        return false;
    if (EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_SET_TAG, kTagSize,
                            const_cast<std::uint8_t *>(ciphertext.data() + size)) != 1)
        return false;
    return EVP_DecryptFinal_ex(context, out + size, &length) == 1;
}

// Returns a new EVP_PKEY that the caller must free, or nullptr when the key is refused.
EVP_PKEY *rawKey(int type, const Key &key, bool isPrivate) {
    return isPrivate ? EVP_PKEY_new_raw_private_key(type, nullptr, key.data(), key.size())
                     : EVP_PKEY_new_raw_public_key(type, nullptr, key.data(), key.size());
}

} // namespace

void randomBytes(std::span<std::uint8_t> out) {
    if (out.empty()) return; // every transport packet asks for its padding, mostly none
    require(RAND_bytes(out.data(), static_cast<int>(out.size())) == 1, "random");
}

// Uniform in [0, bound); a bound of 0 gives 0. sodium_init runs on every call, and each call after
// the first returns at once.
std::uint32_t randomBelow(std::uint32_t bound) {
    require(sodium_init() >= 0, "libsodium init");
    return bound == 0 ? 0 : randombytes_uniform(bound);
}

Key generatePrivateKey() {
    Key key;
    randomBytes(key);
    // Clamped as the curve's users conventionally store it.
    key[0] &= 248;
    // Along with the mask on byte 0, which clears its three low bits, this clears bit 7 of byte 31
    // and sets bit 6.
    key[31] = (key[31] & 127) | 64;
    return key;
}

Key publicKey(const Key &privateKey) {
    EVP_PKEY *pkey = rawKey(EVP_PKEY_X25519, privateKey, true);
    require(pkey != nullptr, "x25519 key");
    Key out;
    std::size_t size = out.size();
    // pkey is freed before require can throw, so a failure leaks nothing.
    const bool ok = EVP_PKEY_get_raw_public_key(pkey, out.data(), &size) == 1;
    EVP_PKEY_free(pkey);
    require(ok, "x25519 public key");
    return out;
}

namespace {
// Takes ownership of own and frees it on every path, even when it is null; the peer key and the
// context are freed here too. Any failure, or an all-zero result, gives nullopt.
std::optional<Key> derive(EVP_PKEY *own, const Key &peerKey) {
    EVP_PKEY *peer = rawKey(EVP_PKEY_X25519, peerKey, false);
    EVP_PKEY_CTX *context = own ? EVP_PKEY_CTX_new(own, nullptr) : nullptr;
    Key shared{};
    std::size_t size = shared.size();
    // OpenSSL refuses an all-zero shared secret, which is what the protocol wants refused.
    const bool ok = own && peer && context && EVP_PKEY_derive_init(context) == 1 &&
                    EVP_PKEY_derive_set_peer(context, peer) == 1 && EVP_PKEY_derive(context, shared.data(), &size) == 1;
    EVP_PKEY_CTX_free(context);
    EVP_PKEY_free(peer);
    EVP_PKEY_free(own);
    if (!ok || sodium_is_zero(shared.data(), shared.size())) return std::nullopt;
    return shared;
}
} // namespace

std::optional<Key> dh(const Key &privateKey, const Key &peerKey) {
    return derive(rawKey(EVP_PKEY_X25519, privateKey, true), peerKey);
}

// ownPublicKey must be the public half of privateKey; a failed import gives nullopt.
std::optional<Key> dh(const Key &privateKey, const Key &ownPublicKey, const Key &peerKey) {
    // Both halves given, so the import does no scalar multiplication of its own.
    EVP_PKEY_CTX *importer = EVP_PKEY_CTX_new_from_name(nullptr, "X25519", nullptr);
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PRIV_KEY, const_cast<std::uint8_t *>(privateKey.data()), 32),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, const_cast<std::uint8_t *>(ownPublicKey.data()), 32),
        OSSL_PARAM_construct_end()};
    EVP_PKEY *own = nullptr;
    const bool imported = importer && EVP_PKEY_fromdata_init(importer) == 1 &&
                          EVP_PKEY_fromdata(importer, &own, EVP_PKEY_KEYPAIR, params) == 1;
    EVP_PKEY_CTX_free(importer);
    if (!imported) return std::nullopt;
    return derive(own, peerKey);
}

Hash hash(std::initializer_list<Bytes> parts) {
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    bool ok = context && EVP_DigestInit_ex(context, blake2s(), nullptr) == 1;
    // Parts are hashed in order as one input. ok short-circuits, so after one failed step the rest
    // are skipped, and require throws only after the context is freed.
    for (Bytes part : parts) ok = ok && EVP_DigestUpdate(context, part.data(), part.size()) == 1;
    Hash out;
    unsigned size = 0;
    ok = ok && EVP_DigestFinal_ex(context, out.data(), &size) == 1;
    EVP_MD_CTX_free(context);
    require(ok && size == out.size(), "blake2s");
    return out;
}

namespace {
// N is the expected output length; any other size from the library throws.
template <std::size_t N>
std::array<std::uint8_t, N> computeMac(EVP_MAC *algorithm, Bytes key, std::initializer_list<Bytes> parts,
                                       OSSL_PARAM *params) {
    EVP_MAC_CTX *context = EVP_MAC_CTX_new(algorithm);
    bool ok = context && EVP_MAC_init(context, key.data(), key.size(), params) == 1;
    for (Bytes part : parts) ok = ok && EVP_MAC_update(context, part.data(), part.size()) == 1;
    std::array<std::uint8_t, N> out;
    std::size_t size = 0;
    ok = ok && EVP_MAC_final(context, out.data(), &size, out.size()) == 1;
    EVP_MAC_CTX_free(context);
    require(ok && size == N, "mac");
    return out;
}
} // namespace

Mac mac(Bytes key, std::initializer_list<Bytes> parts) {
    static EVP_MAC *algorithm = macAlgorithm("BLAKE2SMAC");
    // BLAKE2s MAC with its output set to 16 bytes; the key may be a 32-byte hash or key, or a
    // 16-byte cookie as in checkMac2.
    std::size_t size = 16;
    OSSL_PARAM params[] = {OSSL_PARAM_construct_size_t(OSSL_MAC_PARAM_SIZE, &size), OSSL_PARAM_construct_end()};
    return computeMac<16>(algorithm, key, parts, params);
}

Hash hmac(const Hash &key, std::initializer_list<Bytes> parts) {
    static EVP_MAC *algorithm = macAlgorithm("HMAC");
    // A size of 0 makes OpenSSL take the digest name's length from its terminating zero.
    char digest[] = "BLAKE2S-256";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                           OSSL_PARAM_construct_end()};
    return computeMac<32>(algorithm, key, parts, params);
}

// secret = HMAC(chainingKey, input); output 1 = HMAC(secret, 0x01), output 2 = HMAC(secret, output
// 1 ‖ 0x02), and so on, each chained on the one before. The counter is one byte and wraps after
// 255 outputs. The secret is wiped afterwards.
void kdf(const Hash &chainingKey, Bytes input, std::span<Hash> outputs) {
    Hash secret = hmac(chainingKey, {input});
    std::uint8_t counter = 1;
    Bytes previous;
    for (Hash &output : outputs) {
        output = hmac(secret, {previous, Bytes(&counter, 1)});
        previous = output;
        ++counter;
    }
    wipe(secret.data(), secret.size());
}

void seal(const Key &key, std::uint64_t counter, Bytes plaintext, Bytes associated, std::uint8_t *out) {
    sealWith(keyedContext(key, true).get(), counter, plaintext, associated, out);
}

bool open(const Key &key, std::uint64_t counter, Bytes ciphertext, Bytes associated, std::uint8_t *out) {
    return openWith(keyedContext(key, false).get(), counter, ciphertext, associated, out);
}

struct TransportCipher::Context {
    CipherContext cipher;
};

// Context is complete only in this file, so the defaulted destructor that frees it has to be
// defined here too.
TransportCipher::TransportCipher(const Key &key, bool encrypt) : context_(new Context{keyedContext(key, encrypt)}) {}
TransportCipher::~TransportCipher() = default;

// Transport packets carry no associated data.
void TransportCipher::seal(std::uint64_t counter, Bytes plaintext, std::uint8_t *out) {
    sealWith(context_->cipher.get(), counter, plaintext, {}, out);
}

bool TransportCipher::open(std::uint64_t counter, Bytes ciphertext, std::uint8_t *out) {
    return openWith(context_->cipher.get(), counter, ciphertext, {}, out);
}

void xseal(const Key &key, const std::array<std::uint8_t, 24> &nonce, Bytes plaintext, Bytes associated,
           std::uint8_t *out) {
    // out must hold plaintext.size() plus the 16-byte tag.
    unsigned long long size = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(out, &size, plaintext.data(), plaintext.size(), associated.data(),
                                               associated.size(), nullptr, nonce.data(), key.data());
}

bool xopen(const Key &key, const std::array<std::uint8_t, 24> &nonce, Bytes ciphertext, Bytes associated,
           std::uint8_t *out) {
    unsigned long long size = 0;
    // True only when the tag verifies under the key, nonce and associated data.
    return crypto_aead_xchacha20poly1305_ietf_decrypt(out, &size, nullptr, ciphertext.data(), ciphertext.size(),
                                                      associated.data(), associated.size(), nonce.data(),
                                                      key.data()) == 0;
}

// OPENSSL_cleanse is not removed by the optimizer, as a plain memset of a buffer about to die may
// be.
void wipe(void *data, std::size_t size) { OPENSSL_cleanse(data, size); }

} // namespace burrowd::awg
