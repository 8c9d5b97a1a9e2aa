/*
 * Bridges the device's packet interface to two locked queues: injected packets wait in outgoing
 * until a read is pending, and written packets pile up in delivered until takeDelivered removes
 * them. Read completions are posted to the executor instead of being called under the mutex, so a
 * handler may call read again at once without deadlocking.
 */
#include "awg/memory_packet_device.h"

#include <asio/post.hpp>
#include <memory>
#include <utility>

namespace burrowd::awg {

namespace {
constexpr std::size_t kMaxDelivered = 1024; // a far side that stops reading loses the oldest packets
}

MemoryPacketDevice::MemoryPacketDevice(asio::any_io_executor executor, int mtu)
    : executor_(std::move(executor)), mtu_(mtu) {}

void MemoryPacketDevice::read(ReadHandler handler) {
    std::lock_guard lock(mutex_);
    // Only one read waits at a time; a second read before the first completes replaces its
    // handler, which is then never called.
    pendingRead_ = std::move(handler);
    dispatchLocked();
}

void MemoryPacketDevice::dispatchLocked() {
    if (!pendingRead_) return;
    // Closing wins over queued packets: once closed, a pending read fails with bad_file_descriptor
    // even if injected packets remain.
    if (closed_) {
        asio::post(executor_, [handler = std::exchange(pendingRead_, nullptr)] {
            handler(std::make_error_code(std::errc::bad_file_descriptor), {});
        });
    } else if (!outgoing_.empty()) {
        auto packet = std::make_shared<std::vector<std::uint8_t>>(std::move(outgoing_.front()));
        outgoing_.pop_front();
        asio::post(executor_, [handler = std::exchange(pendingRead_, nullptr), packet] { handler({}, *packet); });
    }
}

std::error_code MemoryPacketDevice::write(std::span<const std::uint8_t> packet) {
    std::lock_guard lock(mutex_);
    if (closed_) return std::make_error_code(std::errc::bad_file_descriptor);
    // At the cap the oldest delivered packet is dropped to make room.
    if (delivered_.size() == kMaxDelivered) delivered_.pop_front();
    delivered_.emplace_back(packet.begin(), packet.end());
    deliveredReady_.notify_all();
    return {};
}

void MemoryPacketDevice::events(EventHandler handler) {
    // Reports up once, every time it is called, and no other event.
    asio::post(executor_, [handler = std::move(handler)] { handler(PacketDeviceEvent::up); });
}

void MemoryPacketDevice::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    deliveredReady_.notify_all();
    dispatchLocked();
}

void MemoryPacketDevice::inject(std::vector<std::uint8_t> packet) {
    std::lock_guard lock(mutex_);
    outgoing_.push_back(std::move(packet));
    dispatchLocked();
}

std::optional<std::vector<std::uint8_t>> MemoryPacketDevice::takeDelivered(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Returns nothing on timeout, or when closed with no packets left; packets written before
    // close can still be taken.
    if (!deliveredReady_.wait_for(lock, timeout, [&] { return !delivered_.empty() || closed_; }) || delivered_.empty())
        return std::nullopt;
    auto packet = std::move(delivered_.front());
    delivered_.pop_front();
    return packet;
}

bool MemoryPacketDevice::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

} // namespace burrowd::awg
