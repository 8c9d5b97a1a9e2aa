#pragma once
// Several datagrams from one UDP socket in one system call (recvmmsg), so a download costs one
// wake-up and one call per batch rather than per packet. Linux only; elsewhere the device reads
// one datagram at a time.

#if defined(__linux__)

#include <asio/ip/udp.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <system_error>
#include <vector>

#include <sys/socket.h>

namespace burrowd::awg {

class DatagramBatch {
public:
    static constexpr std::size_t kSlots = 32;

    // Each slot takes a whole datagram of up to slotSize bytes; a longer one is dropped.
    explicit DatagramBatch(std::size_t slotSize);

    // Reads what is waiting on the socket without blocking: how many datagrams (0 when none).
    // A refused earlier send reported by the socket is skipped, not an error.
    std::size_t receive(asio::ip::udp::socket &socket, std::error_code &ec);

    std::span<std::uint8_t> datagram(std::size_t index);
    asio::ip::udp::endpoint sender(std::size_t index) const;

private:
    std::size_t slotSize_;
    // Left uninitialised: the kernel writes only what arrives, so unused space stays unbacked.
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::vector<mmsghdr> headers_;
    std::vector<iovec> vectors_;
    std::vector<sockaddr_storage> senders_;
};

} // namespace burrowd::awg

#endif
