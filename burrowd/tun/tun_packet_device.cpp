/*
 * Reads IP packets from a non-blocking TUN descriptor on the event loop and hands each one to the
 * single pending read handler. It waits for readability, then drains up to kPacketsPerTurn packets
 * per turn; while delivering_ is set, a handler that asks again inside a delivery does not start a
 * nested wait. Callbacks hold weak pointers, so the object must be owned by a shared_ptr.
 */
#include "tun/tun_packet_device.h"

#include <asio/post.hpp>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace burrowd::tun {
namespace {
constexpr std::size_t kMaxPacket = 65535;
} // namespace

// Non-blocking so reads can drain until EAGAIN and writes never stall the loop.
TunPacketDevice::TunPacketDevice(asio::io_context &io, int fd, int mtu, FailureHandler failed)
    : io_(io), descriptor_(io, fd), mtu_(mtu), failed_(std::move(failed)), buffer_(kMaxPacket) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

TunPacketDevice::~TunPacketDevice() = default;

void TunPacketDevice::read(ReadHandler handler) {
    if (closed_) {
        // Posted rather than called, so the handler never runs inside read().
        asio::post(
            io_, [handler = std::move(handler)] { handler(std::make_error_code(std::errc::bad_file_descriptor), {}); });
        return;
    }
    pendingRead_ = std::move(handler);
    // Asked again from inside a delivery: the delivery goes on with it.
    if (!delivering_) wait();
}

void TunPacketDevice::wait() {
    // Only one readiness wait at a time, and none without a handler to deliver to.
    if (waiting_ || closed_ || !pendingRead_) return;
    waiting_ = true;
    descriptor_.async_wait(asio::posix::stream_descriptor::wait_read, [weak = weak_from_this()](std::error_code ec) {
        const auto self = weak.lock();
        if (!self) return;
        self->waiting_ = false;
        // Closing cancels the wait, which returns operation_aborted; that is not a failure.
        if (self->closed_ || ec == asio::error::operation_aborted) return;
        if (ec) return self->fail(ec);
        self->readWaiting();
    });
}

void TunPacketDevice::readWaiting() {
    delivering_ = true;
    std::size_t delivered = 0;
    bool drained = false;
    while (delivered < kPacketsPerTurn && pendingRead_ && !closed_) {
        const ssize_t got = ::read(descriptor_.native_handle(), buffer_.data(), buffer_.size());
        // EINTR retries; EAGAIN means the queue is empty, so the next packet needs a fresh wait.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            drained = true;
            break;
        }
        if (got < 0) {
            delivering_ = false;
            return fail(std::error_code(errno, std::system_category()));
        }
        if (got == 0) {
            delivering_ = false;
            return fail(std::make_error_code(std::errc::io_error)); // end of file: the device is gone
        }
        ++delivered;
        // Cleared before the call so the handler can set the next one; the span points into
        // buffer_ and is valid only during the call.
        std::exchange(pendingRead_, nullptr)({}, {buffer_.data(), static_cast<std::size_t>(got)});
    }
    delivering_ = false;
    // A handler that did not ask again ends reading here; its next read() starts a new wait.
    if (closed_ || !pendingRead_) return;
    if (drained) return wait();
    // More may be waiting: the next turn reads on without waiting for the descriptor to wake it again.
    asio::post(io_, [weak = weak_from_this()] {
        // Skips if a delivery is already under way.
        if (const auto self = weak.lock(); self && !self->closed_ && !self->delivering_) self->readWaiting();
    });
}

std::error_code TunPacketDevice::write(std::span<const std::uint8_t> packet) {
    if (closed_) return std::make_error_code(std::errc::bad_file_descriptor);
    while (true) {
        const ssize_t wrote = ::write(descriptor_.native_handle(), packet.data(), packet.size());
        if (wrote >= 0) return {};
        if (errno == EINTR) continue;
        // A full queue drops the packet but still reports success; only droppedWrites_ records it.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            ++droppedWrites_;
            return {};
        }
        const std::error_code ec(errno, std::system_category());
        // The device was deleted under us; any other refusal (a packet the kernel rejects, the link
        // down) loses only this packet.
        if (errno == EBADFD) {
            // Only EBADFD counts as lasting: the failure is posted to the loop, and this write
            // still returns its error.
            asio::post(io_, [weak = weak_from_this(), ec] {
                if (const auto self = weak.lock()) self->fail(ec);
            });
        }
        return ec;
    }
}

// The descriptor is open from the start, so the handler gets one up event on the next turn.
void TunPacketDevice::events(EventHandler handler) {
    asio::post(io_, [handler = std::move(handler)] { handler(awg::PacketDeviceEvent::up); });
}

void TunPacketDevice::close() {
    if (closed_) return;
    closed_ = true;
    std::error_code ignored;
    // Closing also cancels an outstanding readiness wait.
    descriptor_.close(ignored);
    if (pendingRead_) {
        asio::post(io_, [handler = std::exchange(pendingRead_, nullptr)] {
            handler(std::make_error_code(std::errc::bad_file_descriptor), {});
        });
    }
}

void TunPacketDevice::fail(std::error_code ec) {
    if (closed_ || failedOnce_) return;
    failedOnce_ = true;
    // Runs at most once and never after close: a waiting reader gets the error first, then the
    // failure handler.
    if (pendingRead_) std::exchange(pendingRead_, nullptr)(ec, {});
    if (failed_) failed_(ec);
}

} // namespace burrowd::tun
