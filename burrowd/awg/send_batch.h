#pragma once
// Datagrams sealed during one turn of the event loop, sent together in one system call (sendmmsg),
// so an upload costs one call per batch rather than per packet. Linux only; elsewhere the device
// sends each datagram as it is made.

#if defined(__linux__)

#include <asio/ip/udp.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <system_error>

namespace burrowd::awg {

class SendBatch {
public:
    static constexpr std::size_t kSlots = 32;
    // Room for any one datagram; the batch's datagrams lie back to back in it.
    static constexpr std::size_t kCapacity = 65536;

    // A datagram the socket did not take: where it was going (as given to commit) and why.
    using Refused = std::function<void(const asio::ip::udp::endpoint &to, std::error_code)>;

    SendBatch();
    ~SendBatch();

    // Where the next datagram of `size` bytes is to be written; empty when the batch must be flushed
    // first. The memory is taken on first use.
    std::span<std::uint8_t> reserve(std::size_t size);
    // Queues the first size bytes of the span that reserve gave, for `to`.
    void commit(std::size_t size, const asio::ip::udp::endpoint &to);
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }

    // Sends what is queued, in order, and empties the batch. A datagram the socket refuses is
    // reported and skipped, as a send of its own would be, and the rest still go; a full send
    // buffer is waited out. Consecutive datagrams of one size to one endpoint go as one segmented
    // send (UDP GSO) while the socket takes those.
    void flush(asio::ip::udp::socket &socket, const Refused &refused);
    // Drops what is queued (the socket is gone).
    void clear();

private:
    struct Storage;
    std::unique_ptr<Storage> storage_;
    std::size_t count_ = 0;
    std::size_t used_ = 0;
    bool segmenting_ = true;
};

} // namespace burrowd::awg

#endif
