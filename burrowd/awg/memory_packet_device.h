#pragma once
// A packet device whose far side is a pair of queues: what is injected goes into the tunnel, what
// comes out of the tunnel waits to be taken. Thread-safe on the far side.

#include <asio/any_io_executor.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "awg/packet_device.h"

namespace burrowd::awg {

class MemoryPacketDevice final : public PacketDevice {
public:
    MemoryPacketDevice(asio::any_io_executor executor, int mtu);

    void read(ReadHandler handler) override;
    std::error_code write(std::span<const std::uint8_t> packet) override;
    int mtu() const override { return mtu_; }
    void events(EventHandler handler) override;
    void close() override;

    // The far side.
    void inject(std::vector<std::uint8_t> packet);
    std::optional<std::vector<std::uint8_t>> takeDelivered(std::chrono::milliseconds timeout);
    bool closed() const;

private:
    void dispatchLocked();

    asio::any_io_executor executor_;
    const int mtu_;
    mutable std::mutex mutex_;
    std::condition_variable deliveredReady_;
    std::deque<std::vector<std::uint8_t>> outgoing_;
    std::deque<std::vector<std::uint8_t>> delivered_;
    ReadHandler pendingRead_;
    bool closed_ = false;
};

} // namespace burrowd::awg
