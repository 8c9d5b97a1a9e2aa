#include "awg/send_batch.h"

#if defined(__linux__)

#include <array>
#include <cerrno>

#include <sys/socket.h>

namespace burrowd::awg {

struct SendBatch::Storage {
  // Left uninitialised: only what datagrams are written to gets backed.
  std::unique_ptr<std::uint8_t[]> bytes{new std::uint8_t[kCapacity]};
  std::array<mmsghdr, kSlots> headers;
  std::array<iovec, kSlots> vectors;
  std::array<asio::ip::udp::endpoint, kSlots> targets;
};

SendBatch::SendBatch() = default;
SendBatch::~SendBatch() = default;

std::span<std::uint8_t> SendBatch::reserve(std::size_t size) {
  if (count_ == kSlots || used_ + size > kCapacity) return {};
  if (!storage_) storage_ = std::make_unique<Storage>();
  return {storage_->bytes.get() + used_, size};
}

void SendBatch::commit(std::size_t size, const asio::ip::udp::endpoint& to) {
  Storage& s = *storage_;
  s.targets[count_] = to;
  s.vectors[count_] = {s.bytes.get() + used_, size};
  s.headers[count_] = {};
  msghdr& header = s.headers[count_].msg_hdr;
  header.msg_name = s.targets[count_].data();
  header.msg_namelen = static_cast<socklen_t>(s.targets[count_].size());
  header.msg_iov = &s.vectors[count_];
  header.msg_iovlen = 1;
  used_ += size;
  ++count_;
}

void SendBatch::flush(asio::ip::udp::socket& socket, const Refused& refused) {
  std::size_t next = 0;
  while (next < count_) {
    const int sent = ::sendmmsg(socket.native_handle(), storage_->headers.data() + next,
                                static_cast<unsigned>(count_ - next), 0);
    if (sent > 0) {
      next += static_cast<std::size_t>(sent);
      continue;
    }
    // sendmmsg fails only for the first datagram it tries; the ones after it go in the next call.
    std::error_code ec(sent < 0 ? errno : EIO, std::system_category());
    if (ec.value() == EINTR) continue;
    if (ec.value() == EAGAIN || ec.value() == EWOULDBLOCK) {
      socket.wait(asio::socket_base::wait_write, ec);
      if (!ec) continue;
    }
    refused(storage_->targets[next], ec);
    ++next;
  }
  clear();
}

void SendBatch::clear() {
  count_ = 0;
  used_ = 0;
}

}  // namespace burrowd::awg

#endif
