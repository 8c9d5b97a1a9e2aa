#include "awg/datagram_transport.h"

#include <algorithm>
#include <asio/ip/v6_only.hpp>
#include <asio/post.hpp>
#include <cstdio>
#if !defined(_WIN32)
#include <sys/socket.h>
#endif

#include "support/ip.h"

namespace burrowd::awg {
namespace {

constexpr int kSocketBuffer = 7 << 20;

#if defined(__linux__)
// What an unprivileged SO_RCVBUF or SO_SNDBUF may ask for at most.
int bufferLimit(const char *path) {
    int limit = 0;
    if (std::FILE *file = std::fopen(path, "r")) {
        if (std::fscanf(file, "%d", &limit) != 1) limit = 0;
        std::fclose(file);
    }
    return limit;
}
#endif

} // namespace

DatagramTransport::DatagramTransport(asio::io_context &io, Received received, Failed failed)
    : io_(io), received_(std::move(received)), failed_(std::move(failed))
#if !defined(__linux__)
      ,
      receiveBuffer_(kMaxDatagram), sendBuffer_(kMaxDatagram)
#endif
{
}

Status DatagramTransport::open(std::uint16_t port) {
    flush(); // what was queued for the old socket goes out on it
    socket_.reset();
    std::error_code ec;
    // One dual-stack socket reaches both families; a host without IPv6 gets an IPv4 one.
    const auto tryOpen = [&](asio::ip::udp protocol, asio::ip::udp::socket &socket) {
        ec.clear();
        socket.open(protocol, ec);
        if (!ec && protocol == asio::ip::udp::v6()) socket.set_option(asio::ip::v6_only(false), ec);
        if (!ec) socket.bind({protocol, port}, ec);
        return !ec;
    };
    asio::ip::udp::socket socket(io_);
    socketIsV6_ = tryOpen(asio::ip::udp::v6(), socket);
    if (!socketIsV6_) {
        socket = asio::ip::udp::socket(io_);
        if (!tryOpen(asio::ip::udp::v4(), socket))
            return Error{"UDP-порт " + std::to_string(port) + ": " + ec.message()};
    }
    use(std::move(socket));
    return {};
}

Status DatagramTransport::adopt(asio::ip::udp::socket::native_handle_type handle) {
    std::error_code ec;
    asio::ip::udp::socket socket(io_);
    socket.assign(asio::ip::udp::v6(), handle, ec);
    // The socket's own family decides how IPv4 destinations are written to it.
    bool v6 = true;
    if (!ec) v6 = socket.local_endpoint(ec).protocol() == asio::ip::udp::v6();
    if (!ec && !v6) {
        const auto released = socket.release(ec);
        if (!ec) socket.assign(asio::ip::udp::v4(), released, ec);
    }
    if (ec) return Error{"UDP-сокет: " + ec.message()};
    socketIsV6_ = v6;
    use(std::move(socket));
    return {};
}

void DatagramTransport::use(asio::ip::udp::socket socket) {
    setBufferSizes(socket);
    socket_.emplace(std::move(socket));
    ++socketGeneration_;
    receive();
}

void DatagramTransport::setBufferSizes(asio::ip::udp::socket &socket) {
    // The default buffers overflow on a burst of a big TCP window, and every datagram lost there is a
    // TCP segment lost inside the tunnel. The forced variants pass the system maximum when privileged;
    // failing is fine (smaller buffers, lower throughput).
    const auto fd = socket.native_handle();
#if defined(__linux__)
    struct Buffer {
        int option, forced;
        const char *limit;
    };
    for (const Buffer &buffer : {Buffer{SO_RCVBUF, SO_RCVBUFFORCE, "/proc/sys/net/core/rmem_max"},
                                 Buffer{SO_SNDBUF, SO_SNDBUFFORCE, "/proc/sys/net/core/wmem_max"}}) {
        if (::setsockopt(fd, SOL_SOCKET, buffer.forced, &kSocketBuffer, sizeof kSocketBuffer) == 0) continue;
        // Unprivileged, only ever larger: a handed socket may have been given bigger buffers by its
        // privileged maker than an ordinary request could ask for. The kernel reports twice the size.
        int current = 0;
        socklen_t size = sizeof current;
        ::getsockopt(fd, SOL_SOCKET, buffer.option, &current, &size);
        if (current / 2 < std::min(kSocketBuffer, bufferLimit(buffer.limit)))
            ::setsockopt(fd, SOL_SOCKET, buffer.option, &kSocketBuffer, sizeof kSocketBuffer);
    }
#else
    for (const int option : {SO_RCVBUF, SO_SNDBUF})
        ::setsockopt(fd, SOL_SOCKET, option, reinterpret_cast<const char *>(&kSocketBuffer), sizeof kSocketBuffer);
#endif
}

void DatagramTransport::close() {
    flush();
    socket_.reset();
}

std::optional<std::uint16_t> DatagramTransport::localPort() const {
    if (!socket_) return std::nullopt;
    std::error_code ec;
    return socket_->local_endpoint(ec).port();
}

// --- Datagrams to the network ------------------------------------------------------------------

#if defined(__linux__)
// A datagram waits in the batch until the turn of the loop that made it ends (a posted flush) or
// the batch is full, whichever comes first; what goes out keeps the order it was made in.
std::span<std::uint8_t> DatagramTransport::outgoingSpace(std::size_t size) {
    std::span<std::uint8_t> space = sendBatch_.reserve(size);
    if (space.empty()) {
        flush();
        space = sendBatch_.reserve(size);
    }
    return space;
}
#else
std::span<std::uint8_t> DatagramTransport::outgoingSpace(std::size_t size) { return {sendBuffer_.data(), size}; }
#endif

void DatagramTransport::sendWritten(std::size_t size, const asio::ip::udp::endpoint &to) {
    if (!socket_) return;
    asio::ip::udp::endpoint target = to;
    if (socketIsV6_ && to.address().is_v4())
        target = {asio::ip::make_address_v6(asio::ip::v4_mapped, to.address().to_v4()), to.port()};
    else if (!socketIsV6_ && to.address().is_v6())
        return failed_("нет IPv6 для отправки на " + to.address().to_string());
#if defined(__linux__)
    sendBatch_.commit(size, target);
    if (sendBatch_.size() == SendBatch::kSlots) return flush();
    if (flushPosted_) return;
    flushPosted_ = true;
    asio::post(io_, [this, owner = owner_] {
        if (const auto alive = owner.lock()) {
            flushPosted_ = false;
            flush();
        }
    });
#else
    std::error_code ec;
    socket_->send_to(asio::buffer(sendBuffer_.data(), size), target, 0, ec);
    if (ec) logSendError(target, ec);
#endif
}

void DatagramTransport::flush() {
#if defined(__linux__)
    if (sendBatch_.empty()) return;
    if (!socket_) return sendBatch_.clear();
    sendBatch_.flush(*socket_, [this](const asio::ip::udp::endpoint &to, std::error_code ec) { logSendError(to, ec); });
#endif
}

void DatagramTransport::logSendError(const asio::ip::udp::endpoint &to, const std::error_code &ec) {
    failed_("отправка на " + unmapped(to.address()).to_string() + ":" + std::to_string(to.port()) + ": " +
            ec.message());
}

// --- Datagrams from the network ----------------------------------------------------------------

#if defined(__linux__)
// Woken when datagrams wait, the transport takes them a batch per system call.
void DatagramTransport::receive() {
    if (!socket_) return;
    const std::uint64_t generation = socketGeneration_;
    socket_->async_wait(asio::socket_base::wait_read, [this, owner = owner_, generation](std::error_code ec) {
        const auto alive = owner.lock();
        if (!alive || !socket_ || socketGeneration_ != generation) return; // closed or replaced meanwhile
        if (ec == asio::error::operation_aborted) return;
        if (ec)
            failed_("приём UDP: " + ec.message());
        else
            receiveWaiting(generation);
        if (socket_ && socketGeneration_ == generation) receive();
    });
}

void DatagramTransport::receiveWaiting(std::uint64_t generation) {
    // Bounded, so that a flood cannot keep the loop from the stack and the timers.
    for (int round = 0; round < 4; ++round) {
        std::error_code ec;
        const std::size_t count = receiveBatch_.receive(*socket_, ec);
        if (ec) return failed_("приём UDP: " + ec.message());
        for (std::size_t i = 0; i < count; ++i) {
            const asio::ip::udp::endpoint sender = receiveBatch_.sender(i);
            received_(receiveBatch_.datagram(i), {unmapped(sender.address()), sender.port()});
            if (!socket_ || socketGeneration_ != generation) return; // closed or replaced by what it handled
        }
        if (count < DatagramBatch::kSlots) return;
    }
}
#else
void DatagramTransport::receive() {
    if (!socket_) return;
    const std::uint64_t generation = socketGeneration_;
    socket_->async_receive_from(
        asio::buffer(receiveBuffer_), receivedFrom_,
        [this, owner = owner_, generation](std::error_code ec, std::size_t size) {
            const auto alive = owner.lock();
            if (!alive || !socket_ || socketGeneration_ != generation) return; // closed or replaced meanwhile
            if (ec == asio::error::operation_aborted) return;
            if (!ec) {
                const asio::ip::udp::endpoint from(unmapped(receivedFrom_.address()), receivedFrom_.port());
                received_({receiveBuffer_.data(), size}, from);
            } else if (ec != asio::error::connection_refused && ec != asio::error::message_size) {
                failed_("приём UDP: " + ec.message());
            }
            receive();
        });
}
#endif

} // namespace burrowd::awg
