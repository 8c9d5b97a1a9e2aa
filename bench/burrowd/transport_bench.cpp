// Transport encryption and decryption of one 1420-byte packet on one core, through the same cipher
// objects the device uses. The run script compares it with `openssl speed` at the same size.

#include <benchmark/benchmark.h>

#include <vector>

#include "awg/crypto.h"

namespace {

using namespace burrowd::awg;

void BM_TransportSealOpen(benchmark::State &state) {
    const std::size_t size = static_cast<std::size_t>(state.range(0));
    Key key;
    randomBytes(key);
    TransportCipher sender(key, true), receiver(key, false);
    std::vector<std::uint8_t> packet(size, 0x5a), sealed(size + kTagSize), opened(size);
    std::uint64_t counter = 0;
    for (auto _ : state) {
        sender.seal(counter, packet, sealed.data());
        if (!receiver.open(counter, sealed, opened.data())) state.SkipWithError("open failed");
        ++counter;
        benchmark::DoNotOptimize(opened.data());
    }
    // Every byte goes through the AEAD twice, once each way.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size * 2));
}
BENCHMARK(BM_TransportSealOpen)->Arg(1420);

void BM_TransportSeal(benchmark::State &state) {
    const std::size_t size = static_cast<std::size_t>(state.range(0));
    Key key;
    randomBytes(key);
    TransportCipher sender(key, true);
    std::vector<std::uint8_t> packet(size, 0x5a), sealed(size + kTagSize);
    std::uint64_t counter = 0;
    for (auto _ : state) {
        sender.seal(counter++, packet, sealed.data());
        benchmark::DoNotOptimize(sealed.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_TransportSeal)->Arg(1420);

} // namespace
