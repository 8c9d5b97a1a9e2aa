#pragma once
// One of our devices over an in-memory packet device, with its log lines kept.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "awg/device.h"
#include "awg/memory_packet_device.h"

namespace burrowd::test {

// Timings short enough for tests: retries after 300 ms, little jitter.
awg::DeviceOptions fastOptions();

class TestDevice {
public:
    TestDevice(asio::io_context &io, int seed, awg::DeviceOptions options = fastOptions(), int mtu = 1420);
    ~TestDevice();

    // The "set" lines that make other a peer of this device.
    std::string peerLines(const TestDevice &other, const std::string &allowedIp, int endpointPort = 0) const;
    std::string interfaceLines(const std::string &extra = "") const;

    awg::Device &device() { return *device_; }
    awg::MemoryPacketDevice &packets() { return *packets_; }
    const awg::Key &publicKey() const { return publicKey_; }
    std::uint16_t port() { return device_->listenPort(); }
    std::vector<std::string> logLines();

private:
    awg::Key privateKey_;
    awg::Key publicKey_;
    awg::MemoryPacketDevice *packets_;
    std::shared_ptr<awg::Device> device_;
    std::mutex logMutex_;
    std::vector<std::string> log_;
};

} // namespace burrowd::test
