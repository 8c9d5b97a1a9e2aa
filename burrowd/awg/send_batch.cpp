#include "awg/send_batch.h"

#if defined(__linux__)

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <netinet/in.h>
#include <sys/socket.h>

#ifndef UDP_SEGMENT
#define UDP_SEGMENT 103 // linux/udp.h; older C library headers lack it
#endif

namespace burrowd::awg {

namespace {

// A run sent as one segmented datagram stays within what one UDP send may carry.
constexpr std::size_t kMaxRunBytes = 65000;

// Sends headers[0, count) in order, waiting out a full send buffer; failed(i, ec) for one the socket
// refuses. sendmmsg fails only for the first message it tries; the ones after it go in the next call.
template <typename Failed>
void sendEach(asio::ip::udp::socket &socket, mmsghdr *headers, std::size_t count, Failed &&failed) {
    std::size_t next = 0;
    while (next < count) {
        const int sent = ::sendmmsg(socket.native_handle(), headers + next, static_cast<unsigned>(count - next), 0);
        if (sent > 0) {
            next += static_cast<std::size_t>(sent);
            continue;
        }
        std::error_code ec(sent < 0 ? errno : EIO, std::system_category());
        if (ec.value() == EINTR) continue;
        if (ec.value() == EAGAIN || ec.value() == EWOULDBLOCK) {
            socket.wait(asio::socket_base::wait_write, ec);
            if (!ec) continue;
        }
        failed(next, ec);
        ++next;
    }
}

} // namespace

struct SendBatch::Storage {
    // Left uninitialised: only what datagrams are written to gets backed.
    std::unique_ptr<std::uint8_t[]> bytes{new std::uint8_t[kCapacity]};
    std::array<mmsghdr, kSlots> headers;
    std::array<iovec, kSlots> vectors;
    std::array<asio::ip::udp::endpoint, kSlots> targets;
    // Runs of datagrams of one size to one endpoint, each handed to the kernel as one (UDP GSO).
    std::array<mmsghdr, kSlots> runHeaders;
    std::array<iovec, kSlots> runVectors;
    std::array<std::size_t, kSlots> runFirst;
    std::array<std::size_t, kSlots> runEnd;
    struct alignas(cmsghdr) Control {
        char bytes[CMSG_SPACE(sizeof(std::uint16_t))];
    };
    std::array<Control, kSlots> controls;
};

SendBatch::SendBatch() = default;
SendBatch::~SendBatch() = default;

std::span<std::uint8_t> SendBatch::reserve(std::size_t size) {
    if (count_ == kSlots || used_ + size > kCapacity) return {};
    if (!storage_) storage_ = std::make_unique<Storage>();
    return {storage_->bytes.get() + used_, size};
}

void SendBatch::commit(std::size_t size, const asio::ip::udp::endpoint &to) {
    Storage &s = *storage_;
    s.targets[count_] = to;
    s.vectors[count_] = {s.bytes.get() + used_, size};
    s.headers[count_] = {};
    msghdr &header = s.headers[count_].msg_hdr;
    header.msg_name = s.targets[count_].data();
    header.msg_namelen = static_cast<socklen_t>(s.targets[count_].size());
    header.msg_iov = &s.vectors[count_];
    header.msg_iovlen = 1;
    used_ += size;
    ++count_;
}

void SendBatch::flush(asio::ip::udp::socket &socket, const Refused &refused) {
    if (count_ == 0) return;
    Storage &s = *storage_;
    const auto refuse = [&](std::size_t first) {
        return [&s, &refused, first](std::size_t i, std::error_code ec) { refused(s.targets[first + i], ec); };
    };
    if (!segmenting_) {
        sendEach(socket, s.headers.data(), count_, refuse(0));
        return clear();
    }
    // Datagrams lie back to back, so a run is one span: all of one size but its last, which may be shorter.
    std::size_t runs = 0;
    for (std::size_t first = 0; first < count_; ++runs) {
        const std::size_t size = s.vectors[first].iov_len;
        std::size_t end = first + 1, bytes = size;
        while (end < count_ && s.targets[end] == s.targets[first] && s.vectors[end - 1].iov_len == size &&
               s.vectors[end].iov_len <= size && bytes + s.vectors[end].iov_len <= kMaxRunBytes) {
            bytes += s.vectors[end].iov_len;
            ++end;
        }
        s.runFirst[runs] = first;
        s.runEnd[runs] = end;
        s.runVectors[runs] = {s.vectors[first].iov_base, bytes};
        mmsghdr &run = s.runHeaders[runs] = {};
        run.msg_hdr.msg_name = s.headers[first].msg_hdr.msg_name;
        run.msg_hdr.msg_namelen = s.headers[first].msg_hdr.msg_namelen;
        run.msg_hdr.msg_iov = &s.runVectors[runs];
        run.msg_hdr.msg_iovlen = 1;
        if (end - first > 1) {
            run.msg_hdr.msg_control = s.controls[runs].bytes;
            run.msg_hdr.msg_controllen = sizeof s.controls[runs].bytes;
            cmsghdr *control = CMSG_FIRSTHDR(&run.msg_hdr);
            control->cmsg_level = IPPROTO_UDP;
            control->cmsg_type = UDP_SEGMENT;
            control->cmsg_len = CMSG_LEN(sizeof(std::uint16_t));
            const auto segment = static_cast<std::uint16_t>(size);
            std::memcpy(CMSG_DATA(control), &segment, sizeof segment);
        }
        first = end;
    }
    sendEach(socket, s.runHeaders.data(), runs, [&](std::size_t r, std::error_code ec) {
        const std::size_t first = s.runFirst[r], count = s.runEnd[r] - first;
        if (count == 1) return refused(s.targets[first], ec);
        const int error = ec.value();
        if (error == EINVAL || error == EIO || error == EMSGSIZE || error == ENOPROTOOPT || error == EOPNOTSUPP) {
            // This socket or path cannot segment (a datagram larger than the path's MTU, say): the run goes
            // as single datagrams, and so does everything after it.
            segmenting_ = false;
            return sendEach(socket, s.headers.data() + first, count, refuse(first));
        }
        // An error the socket kept from an earlier send fails this send, as it would a single datagram's:
        // the first is reported, the rest go.
        refused(s.targets[first], ec);
        sendEach(socket, s.headers.data() + first + 1, count - 1, refuse(first + 1));
    });
    clear();
}

void SendBatch::clear() {
    count_ = 0;
    used_ = 0;
}

} // namespace burrowd::awg

#endif
