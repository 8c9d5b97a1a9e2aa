// Handshake time: two of our devices on loopback, against the same handshake computed in memory.

#include <benchmark/benchmark.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <chrono>
#include <thread>

#include "awg/device.h"
#include "awg/memory_packet_device.h"
#include "awg/messages.h"
#include "awg/noise.h"
#include "support/text.h"

namespace {

using namespace burrowd::awg;

std::string hex(const Key &key) { return burrowd::hexLower(key.data(), key.size()); }

// The four handshake steps and the key derivation, without MACs, sockets or timers.
void BM_HandshakeInMemory(benchmark::State &state) {
    Identity a{generatePrivateKey(), {}}, b{generatePrivateKey(), {}};
    a.publicKey = publicKey(a.privateKey);
    b.publicKey = publicKey(b.privateKey);
    const PeerKeys aKnowsB{b.publicKey, {}, dh(a.privateKey, b.publicKey)};
    const PeerKeys bKnowsA{a.publicKey, {}, dh(b.privateKey, a.publicKey)};
    for (auto _ : state) {
        Handshake initiator;
        std::array<std::uint8_t, kInitiationSize> initiation{};
        std::array<std::uint8_t, kResponseSize> response{};
        createInitiation(a, aKnowsB, initiator, 1, initiation);
        auto received = consumeInitiation(b, initiation);
        createResponse(bKnowsA, received->handshake, 2, response);
        consumeResponse(a, aKnowsB, initiator, response);
        benchmark::DoNotOptimize(deriveSession(initiator, true));
        benchmark::DoNotOptimize(deriveSession(received->handshake, false));
    }
}
BENCHMARK(BM_HandshakeInMemory)->Unit(benchmark::kMicrosecond);

struct Endpoint {
    MemoryPacketDevice *packets;
    std::shared_ptr<Device> device;
    Key privateKey = generatePrivateKey();
    Key publicKey = burrowd::awg::publicKey(privateKey);
};

Endpoint makeEndpoint(asio::io_context &io) {
    Endpoint endpoint;
    auto packets = std::make_unique<MemoryPacketDevice>(io.get_executor(), 1420);
    endpoint.packets = packets.get();
    endpoint.device = Device::create(io, std::move(packets), Logger{});
    return endpoint;
}

std::vector<std::uint8_t> ipv4Packet() {
    std::vector<std::uint8_t> packet(28, 0);
    packet[0] = 0x45;
    packet[3] = 28;
    packet[12] = 10, packet[15] = 1; // 10.0.0.1
    packet[16] = 10, packet[19] = 2; // 10.0.0.2
    return packet;
}

// From the first packet that needs a session to its delivery on the other side: one full handshake
// over loopback UDP plus one transport packet.
void BM_HandshakeOnLoopback(benchmark::State &state) {
    asio::io_context io;
    auto work = asio::make_work_guard(io);
    std::thread loop([&] { io.run(); });
    Endpoint a = makeEndpoint(io), b = makeEndpoint(io);
    if (!b.device->configure("private_key=" + hex(b.privateKey) + "\npublic_key=" + hex(a.publicKey) +
                             "\nallowed_ip=10.0.0.1/32\n") ||
        !b.device->up())
        state.SkipWithError("responder setup");
    const std::string aPeer = "public_key=" + hex(b.publicKey) +
                              "\nendpoint=127.0.0.1:" + std::to_string(b.device->listenPort()) +
                              "\nallowed_ip=10.0.0.0/24\n";
    if (!a.device->configure("private_key=" + hex(a.privateKey) + "\n") || !a.device->up())
        state.SkipWithError("initiator setup");
    for (auto _ : state) {
        // A fresh peer has no session. The responder accepts one initiation per peer every 20 ms and
        // needs a newer timestamp (16 ms steps), so the pause between rounds is not timed.
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        if (!a.device->configure("public_key=" + hex(b.publicKey) + "\nremove=true\n" + aPeer))
            state.SkipWithError("reset");
        const auto start = std::chrono::steady_clock::now();
        a.packets->inject(ipv4Packet());
        if (!b.packets->takeDelivered(std::chrono::seconds(2))) state.SkipWithError("no delivery");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    a.device->close();
    b.device->close();
    work.reset();
    loop.join();
}
BENCHMARK(BM_HandshakeOnLoopback)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(50);

} // namespace
