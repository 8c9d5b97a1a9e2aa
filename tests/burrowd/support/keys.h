#pragma once
// Deterministic key material for tests.

#include <string>

#include "awg/crypto.h"

namespace burrowd::test {

awg::Key keyBytes(int seed);
std::string keyBase64(int seed, std::size_t size = 32);
std::string keyHex(int seed);
std::string hex(awg::Bytes bytes);
std::string publicHex(int seed);
std::string publicBase64(int seed); // the public key of keyBytes(seed) used as a private key

} // namespace burrowd::test
