#pragma once
// The device's UDP socket on the host network: opened on a port or handed over, with big buffers,
// carrying datagrams in batches (recvmmsg, sendmmsg with UDP GSO) on Linux and one at a time
// elsewhere. The protocol above it sees datagrams and endpoints only.

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "awg/datagram_batch.h"
#include "awg/messages.h"
#include "awg/send_batch.h"
#include "support/result.h"

namespace burrowd::awg {

class DatagramTransport {
public:
    // A datagram from the network; `from` is given without IPv4 mapping.
    using Received = std::function<void(std::span<std::uint8_t> datagram, const asio::ip::udp::endpoint &from)>;
    // A failed receive or send, as text for the log.
    using Failed = std::function<void(const std::string &message)>;

    // The callbacks run on io's loop, from the transport's own calls or while `owner` (see setOwner) lives.
    DatagramTransport(asio::io_context &io, Received received, Failed failed);

    // Work that the transport leaves on the loop (receiving, a posted flush) runs only while owner lives,
    // and keeps it alive meanwhile; the owner holds the transport.
    void setOwner(std::weak_ptr<void> owner) { owner_ = std::move(owner); }

    // Replaces any socket with a dual-stack one bound to port (IPv4 only on a host without IPv6);
    // what was queued for the old one goes out on it first.
    Status open(std::uint16_t port);
    // Takes a bound socket that someone else made; the transport closes it with itself.
    Status adopt(asio::ip::udp::socket::native_handle_type handle);
    bool isOpen() const { return socket_.has_value(); }
    // Sends what is queued, then closes the socket.
    void close();
    std::optional<std::uint16_t> localPort() const;

    // Where the next datagram to the network is written; sendWritten then sends its first size bytes.
    std::span<std::uint8_t> outgoingSpace(std::size_t size);
    void sendWritten(std::size_t size, const asio::ip::udp::endpoint &to);
    // Sends what this turn of the loop has queued.
    void flush();

private:
    void use(asio::ip::udp::socket socket);
    static void setBufferSizes(asio::ip::udp::socket &socket);
    void receive();
#if defined(__linux__)
    void receiveWaiting(std::uint64_t generation);
#endif
    void logSendError(const asio::ip::udp::endpoint &to, const std::error_code &ec);

    asio::io_context &io_;
    Received received_;
    Failed failed_;
    std::weak_ptr<void> owner_;

    std::optional<asio::ip::udp::socket> socket_;
    bool socketIsV6_ = false;
    std::uint64_t socketGeneration_ = 0;
#if defined(__linux__)
    DatagramBatch receiveBatch_{kMaxDatagram};
    SendBatch sendBatch_;
    bool flushPosted_ = false;
#else
    std::vector<std::uint8_t> receiveBuffer_;
    std::vector<std::uint8_t> sendBuffer_;
    asio::ip::udp::endpoint receivedFrom_;
#endif
};

} // namespace burrowd::awg
