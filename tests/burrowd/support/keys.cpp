/*
 * Derives fixed key bytes from a small integer seed and renders them, or the matching public key
 * from awg::publicKey, as base64 or lowercase hex, so tests can name keys by seed.
 */
#include "support/keys.h"

#include <sodium.h>

#include <vector>

#include "support/text.h"

namespace burrowd::test {

namespace {
std::vector<unsigned char> seeded(int seed, std::size_t size) {
    std::vector<unsigned char> out(size);
    // Byte i is seed*31 + i*7 + 1, truncated to 8 bits: seed 1 gives 32, 39, 46, … and seed 2
    // gives 63, 70, …
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<unsigned char>(seed * 31 + i * 7 + 1);
    return out;
}
} // namespace

awg::Key keyBytes(int seed) {
    const auto bytes = seeded(seed, 32);
    awg::Key key;
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

std::string keyBase64(int seed, std::size_t size) {
    const auto bytes = seeded(seed, size);
    std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    // ENCODED_LEN includes the terminating NUL that sodium_bin2base64 writes; dropping it leaves
    // 44 characters for 32 bytes.
    out.resize(out.size() - 1);
    return out;
}

std::string keyHex(int seed) { return hex(keyBytes(seed)); }

std::string hex(awg::Bytes bytes) { return hexLower(bytes.data(), bytes.size()); }

std::string publicHex(int seed) { return hex(awg::publicKey(keyBytes(seed))); }

std::string publicBase64(int seed) {
    const awg::Key key = awg::publicKey(keyBytes(seed));
    std::string out(sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), key.data(), key.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
}

} // namespace burrowd::test
