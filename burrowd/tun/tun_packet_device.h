#pragma once
// The packet device over a TUN descriptor (IFF_TUN | IFF_NO_PI: one IP packet per read and write),
// for the system-wide mode. Linux only.

#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "awg/packet_device.h"

namespace burrowd::tun {

class TunPacketDevice final : public awg::PacketDevice, public std::enable_shared_from_this<TunPacketDevice> {
public:
    // Read and handed to the device in one turn of the loop at most, so the network side and the
    // timers get their turns under a flood.
    static constexpr std::size_t kPacketsPerTurn = 64;
    // Called once, on the loop, when the descriptor fails for good (the device was deleted).
    using FailureHandler = std::function<void(std::error_code)>;

    // Takes the descriptor (it is closed with the device) and makes it non-blocking.
    TunPacketDevice(asio::io_context &io, int fd, int mtu, FailureHandler failed = {});
    ~TunPacketDevice() override;

    // The handler may ask for the next packet at once: up to kPacketsPerTurn waiting packets reach it
    // in one turn.
    void read(ReadHandler handler) override;
    // Never waits: a packet the full queue does not take is dropped, as by a NIC.
    std::error_code write(std::span<const std::uint8_t> packet) override;
    int mtu() const override { return mtu_; }
    void events(EventHandler handler) override;
    void close() override;

    std::uint64_t droppedWrites() const { return droppedWrites_; }

private:
    void wait();
    void readWaiting();
    void fail(std::error_code ec);

    asio::io_context &io_;
    asio::posix::stream_descriptor descriptor_;
    const int mtu_;
    FailureHandler failed_;
    // One packet at a time: the handler is done with it before the next read.
    std::vector<std::uint8_t> buffer_;
    ReadHandler pendingRead_;
    bool waiting_ = false;
    bool delivering_ = false;
    bool closed_ = false;
    bool failedOnce_ = false;
    std::uint64_t droppedWrites_ = 0;
};

} // namespace burrowd::tun
