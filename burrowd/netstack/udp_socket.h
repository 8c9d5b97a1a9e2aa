#pragma once
// A UDP socket on the user-space stack: connected when given a remote side, otherwise it answers
// whoever wrote to it. Datagrams that arrive while nobody reads wait in a bounded queue.

#include <asio/buffer.hpp>
#include <asio/ip/udp.hpp>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <system_error>
#include <vector>

#include "support/result.h"

struct udp_pcb;

namespace burrowd::netstack {

class NetTun;
struct FullAddress;

class UdpSocket : public std::enable_shared_from_this<UdpSocket> {
public:
    using ReceiveHandler = std::function<void(std::error_code, std::size_t, asio::ip::udp::endpoint sender)>;
    static constexpr std::size_t kMaxQueued = 256;

    // A side that is the unspecified address with port 0 is left open.
    static Result<std::shared_ptr<UdpSocket>> open(std::shared_ptr<NetTun> net, const asio::ip::udp::endpoint &local,
                                                   const asio::ip::udp::endpoint &remote);
    ~UdpSocket();
    UdpSocket(std::shared_ptr<NetTun> net, ::udp_pcb *pcb) : net_(std::move(net)), pcb_(pcb) {}

    std::error_code send(std::span<const std::uint8_t> datagram);
    std::error_code sendTo(std::span<const std::uint8_t> datagram, const asio::ip::udp::endpoint &destination);
    // One receive at a time; a datagram longer than the buffer is cut.
    void asyncReceive(asio::mutable_buffer buffer, ReceiveHandler handler);
    void close();

private:
    struct Datagram {
        std::vector<std::uint8_t> bytes;
        asio::ip::udp::endpoint sender;
    };
    void deliver();
    std::error_code transmit(std::span<const std::uint8_t> datagram, const FullAddress *to);
    friend struct UdpCallbacks;

    std::shared_ptr<NetTun> net_;
    ::udp_pcb *pcb_;
    std::deque<Datagram> queued_;
    asio::mutable_buffer receiveBuffer_;
    ReceiveHandler receiveHandler_;
};

} // namespace burrowd::netstack
