/*
 * Builds an awg::Device over an in-memory packet device, with a key pair derived from a seed, and
 * produces the textual set lines that make two such devices peers. Every line the device logs is
 * appended to log_ under logMutex_, and logLines copies it under the same lock, so tests can read
 * the log while the device keeps writing.
 */
#include "support/test_device.h"

#include "support/keys.h"

namespace burrowd::test {

awg::DeviceOptions fastOptions() {
    awg::DeviceOptions options;
    options.timings.rekeyTimeout = std::chrono::milliseconds(300);
    options.timings.maxJitter = std::chrono::milliseconds(10);
    return options;
}

TestDevice::TestDevice(asio::io_context &io, int seed, awg::DeviceOptions options, int mtu)
    : privateKey_(keyBytes(seed)), publicKey_(awg::publicKey(privateKey_)) {
    // The raw pointer is taken before the unique_ptr is moved into the device, because afterwards
    // packets is empty and packets() has nothing else to read.
    auto packets = std::make_unique<awg::MemoryPacketDevice>(io.get_executor(), mtu);
    packets_ = packets.get();
    device_ = awg::Device::create(io, std::move(packets),
                                  awg::Logger(
                                      [this](const std::string &line) {
                                          std::lock_guard lock(logMutex_);
                                          log_.push_back(line);
                                      },
                                      "awg: "),
                                  options);
}

TestDevice::~TestDevice() { device_->close(); }

std::string TestDevice::interfaceLines(const std::string &extra) const {
    // listen_port=0 leaves the port choice to the device; port() reads back the one it got.
    return "private_key=" + hex(privateKey_) + "\nlisten_port=0\n" + extra;
}

std::string TestDevice::peerLines(const TestDevice &other, const std::string &allowedIp, int endpointPort) const {
    std::string lines = "public_key=" + hex(other.publicKey_) + "\nallowed_ip=" + allowedIp + "\n";
    if (endpointPort != 0) lines += "endpoint=127.0.0.1:" + std::to_string(endpointPort) + "\n";
    return lines;
}

std::vector<std::string> TestDevice::logLines() {
    std::lock_guard lock(logMutex_);
    return log_;
}

} // namespace burrowd::test
