/*
 * Receives up to kSlots datagrams per recvmmsg call into one contiguous buffer cut into fixed
 * slots, then exposes each datagram and its sender by index. receive must run first; datagram and
 * sender describe only the latest batch, for indexes below the count it returned, until the next
 * receive overwrites the slots.
 */
#include "awg/datagram_batch.h"

#if defined(__linux__)

#include <cerrno>
#include <cstring>

namespace burrowd::awg {

DatagramBatch::DatagramBatch(std::size_t slotSize)
    : slotSize_(slotSize), bytes_(new std::uint8_t[kSlots * slotSize]), headers_(kSlots), vectors_(kSlots),
      senders_(kSlots) {}

std::size_t DatagramBatch::receive(asio::ip::udp::socket &socket, std::error_code &ec) {
    ec.clear();
    for (std::size_t i = 0; i < kSlots; ++i) {
        // Headers are rebuilt on every call because the kernel writes back msg_namelen, msg_flags
        // and msg_len.
        vectors_[i] = {bytes_.get() + i * slotSize_, slotSize_};
        headers_[i] = {};
        headers_[i].msg_hdr.msg_name = &senders_[i];
        headers_[i].msg_hdr.msg_namelen = sizeof(sockaddr_storage);
        headers_[i].msg_hdr.msg_iov = &vectors_[i];
        headers_[i].msg_hdr.msg_iovlen = 1;
    }
    // ECONNREFUSED and EINTR retry the call, up to 8 times; after the eighth the last errno is
    // reported in ec.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int count = ::recvmmsg(socket.native_handle(), headers_.data(), kSlots, MSG_DONTWAIT, nullptr);
        if (count >= 0) {
            // A truncated datagram is no message of ours: it is left out by making it empty.
            for (int i = 0; i < count; ++i)
                if (headers_[i].msg_hdr.msg_flags & MSG_TRUNC) headers_[i].msg_len = 0;
            return static_cast<std::size_t>(count);
        }
        // Nothing waiting on the socket is not an error: the batch is simply empty.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        if (errno != ECONNREFUSED && errno != EINTR) break;
    }
    ec = std::error_code(errno, std::system_category());
    return 0;
}

std::span<std::uint8_t> DatagramBatch::datagram(std::size_t index) {
    return {bytes_.get() + index * slotSize_, headers_[index].msg_len};
}

asio::ip::udp::endpoint DatagramBatch::sender(std::size_t index) const {
    asio::ip::udp::endpoint from;
    const socklen_t length = headers_[index].msg_hdr.msg_namelen;
    // A sender address longer than the endpoint can hold leaves a default endpoint.
    if (length <= from.capacity()) {
        std::memcpy(from.data(), &senders_[index], length);
        from.resize(length);
    }
    return from;
}

} // namespace burrowd::awg

#endif
