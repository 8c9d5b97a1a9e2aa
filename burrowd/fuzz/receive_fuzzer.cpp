// The receive path: hostile datagrams from the network are dropped, never a crash. The input is a
// series of datagrams (two length bytes each); a flag byte lets the harness put a correct MAC1 on
// handshake-sized ones so that the fuzzer gets past the first check into the handshake code.

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <cstring>
#include <thread>

#include "awg/device.h"
#include "awg/memory_packet_device.h"
#include "awg/messages.h"

namespace {

using namespace burrowd::awg;

Key seeded(std::uint8_t seed) {
    Key key;
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(seed * 31 + i);
    return key;
}

std::string hex(const Key &key) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : key) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

struct Harness {
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    std::thread loop{[this] { io.run(); }};
    std::shared_ptr<Device> device;
    Key ownPublic = publicKey(seeded(1));
    Hash mac1Key;

    Harness() {
        device = Device::create(io, std::make_unique<MemoryPacketDevice>(io.get_executor(), 1420), Logger{});
        // Small paddings and header ranges, so that obfuscated forms are reachable too.
        const burrowd::Status set =
            device->configure("private_key=" + hex(seeded(1)) +
                              "\ns1=3\ns2=5\ns3=7\ns4=1\nh1=1-9\nh2=10-19\nh3=20\nh4=21-40\n"
                              "public_key=" +
                              hex(publicKey(seeded(2))) + "\nallowed_ip=10.0.0.0/8\nendpoint=127.0.0.1:9\n");
        if (!set) std::abort();
        const char label[] = "mac1----";
        mac1Key = hash({Bytes(reinterpret_cast<const std::uint8_t *>(label), 8), ownPublic});
    }
};

Harness &harness() {
    static Harness *instance = new Harness(); // lives for the whole fuzzing run
    return *instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    Harness &h = harness();
    const asio::ip::udp::endpoint from(asio::ip::make_address("127.0.0.1"), 4000);
    std::size_t at = 0;
    while (at + 3 <= size) {
        const bool fixMac = data[at] & 1;
        const std::size_t length = std::min<std::size_t>(data[at + 1] << 8 | data[at + 2], size - at - 3);
        std::vector<std::uint8_t> datagram(data + at + 3, data + at + 3 + length);
        at += 3 + length;
        for (const auto &[padding, messageSize] :
             {std::pair<std::size_t, std::size_t>{3, kInitiationSize}, {5, kResponseSize}}) {
            if (fixMac && datagram.size() == padding + messageSize) {
                std::uint8_t *message = datagram.data() + padding;
                const Mac mac1 = mac(h.mac1Key, {Bytes(message, messageSize - 32)});
                std::memcpy(message + messageSize - 32, mac1.data(), 16);
            }
        }
        h.device->receiveDatagram(datagram, from);
    }
    return 0;
}
