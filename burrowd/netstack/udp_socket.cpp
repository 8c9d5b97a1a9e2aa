/*
 * Wraps an lwIP UDP pcb. open picks the address family from the remote side, or from the local
 * side when the remote is left open, binds to the tunnel's interface and connects when a remote is
 * given. Arriving datagrams are copied out of their pbufs into a queue capped at kMaxQueued,
 * dropping any beyond it, and deliver hands the oldest to the single pending receive by posting
 * its handler. close removes the pcb, empties the queue and completes a pending receive with
 * operation_aborted.
 */
#include "netstack/udp_socket.h"

#include <algorithm>
#include <asio/error.hpp>
#include <asio/post.hpp>
#include <cstring>

#include "netstack/full_addr.h"
#include "netstack/net_tun.h"
#include "netstack/tcp_connection.h"

extern "C" {
#include "lwip/pbuf.h"
#include "lwip/udp.h"
}

namespace burrowd::netstack {

namespace {

// Both must be empty: an unspecified address with a port counts as given.
bool unspecified(const asio::ip::udp::endpoint &side) { return side.address().is_unspecified() && side.port() == 0; }

asio::ip::udp::endpoint toEndpoint(const ip_addr_t *address, u16_t port) {
    if (IP_IS_V6(address)) {
        asio::ip::address_v6::bytes_type bytes;
        std::memcpy(bytes.data(), ip_2_ip6(address)->addr, bytes.size());
        return {asio::ip::address_v6(bytes), port};
    }
    // lwIP keeps IPv4 in network order; ntohl gives the host-order integer address_v4 expects.
    return {asio::ip::address_v4(lwip_ntohl(ip_2_ip4(address)->addr)), port};
}

} // namespace

struct UdpCallbacks {
    static void received(void *arg, ::udp_pcb *, ::pbuf *data, const ip_addr_t *address, u16_t port) {
        auto *self = static_cast<UdpSocket *>(arg);
        // Over the cap the datagram is dropped, but its pbuf is still freed below.
        if (self->queued_.size() < UdpSocket::kMaxQueued) {
            std::vector<std::uint8_t> bytes(data->tot_len);
            pbuf_copy_partial(data, bytes.data(), data->tot_len, 0);
            self->queued_.push_back({std::move(bytes), toEndpoint(address, port)});
        }
        pbuf_free(data);
        self->deliver();
    }
};

Result<std::shared_ptr<UdpSocket>> UdpSocket::open(std::shared_ptr<NetTun> net, const asio::ip::udp::endpoint &local,
                                                   const asio::ip::udp::endpoint &remote) {
    const auto &decisive = unspecified(remote) ? local : remote;
    const FullAddr family = convertToFullAddr(decisive.address(), decisive.port());
    const bool v6 = family.protocol == kProtocolIPv6;
    // Fails before allocating anything when the tunnel lacks that family.
    if (v6 ? !net->hasV6() : !net->hasV4())
        return Error{asio::error::make_error_code(asio::error::network_unreachable).message()};
    ::udp_pcb *pcb = udp_new_ip_type(v6 ? IPADDR_TYPE_V6 : IPADDR_TYPE_V4);
    if (!pcb) return Error{"out of memory"};
    // Created before binding, so on an error path the socket's destructor, through close, removes
    // the pcb.
    auto socket = std::make_shared<UdpSocket>(net, pcb);
    udp_bind_netif(pcb, net->nic());
    const FullAddr bound = convertToFullAddr(local.address(), local.port());
    err_t error =
        udp_bind(pcb, unspecified(local) ? (v6 ? IP6_ADDR_ANY : IP4_ADDR_ANY) : &bound.address.address, local.port());
    if (error == ERR_OK && !unspecified(remote)) error = udp_connect(pcb, &family.address.address, remote.port());
    if (error != ERR_OK) return Error{TcpConnection::toErrorCode(error).message()};
    // Registered last, with a raw pointer; close removes the pcb before the socket goes away.
    udp_recv(pcb, UdpCallbacks::received, socket.get());
    return socket;
}

UdpSocket::~UdpSocket() { close(); }

std::error_code UdpSocket::send(std::span<const std::uint8_t> datagram) { return transmit(datagram, nullptr); }

std::error_code UdpSocket::sendTo(std::span<const std::uint8_t> datagram, const asio::ip::udp::endpoint &destination) {
    const FullAddr to = convertToFullAddr(destination.address(), destination.port());
    return transmit(datagram, &to.address);
}

std::error_code UdpSocket::transmit(std::span<const std::uint8_t> datagram, const FullAddress *to) {
    if (!pcb_) return asio::error::bad_descriptor;
    // pbuf lengths are 16 bits, so larger datagrams are refused before the cast.
    if (datagram.size() > 0xFFFF) return asio::error::message_size;
    ::pbuf *buffer = pbuf_alloc(PBUF_TRANSPORT, static_cast<u16_t>(datagram.size()), PBUF_RAM);
    if (!buffer) return asio::error::no_memory;
    pbuf_take(buffer, datagram.data(), static_cast<u16_t>(datagram.size()));
    const err_t error = to ? udp_sendto(pcb_, buffer, &to->address, to->port) : udp_send(pcb_, buffer);
    // Sending does not take the pbuf, so it is freed here whatever the result.
    pbuf_free(buffer);
    net_->kick();
    return TcpConnection::toErrorCode(error);
}

void UdpSocket::asyncReceive(asio::mutable_buffer buffer, ReceiveHandler handler) {
    receiveBuffer_ = buffer;
    receiveHandler_ = std::move(handler);
    deliver();
}

void UdpSocket::deliver() {
    // Nothing to do without a handler, or while open with an empty queue; a closed socket with a
    // handler falls through to the abort.
    if (!receiveHandler_ || (pcb_ && queued_.empty())) return;
    auto handler = std::exchange(receiveHandler_, nullptr);
    if (!pcb_) {
        asio::post(net_->io(), [handler] { handler(asio::error::operation_aborted, 0, {}); });
        return;
    }
    Datagram datagram = std::move(queued_.front());
    queued_.pop_front();
    // A 1500-byte datagram into a 512-byte buffer reports 512 and the other 988 bytes are lost.
    const std::size_t size = std::min(datagram.bytes.size(), receiveBuffer_.size());
    std::memcpy(receiveBuffer_.data(), datagram.bytes.data(), size);
    asio::post(net_->io(), [handler, size, sender = datagram.sender] { handler({}, size, sender); });
}

void UdpSocket::close() {
    if (!pcb_) return;
    // pcb_ is cleared before deliver runs, so deliver sees a closed socket.
    udp_remove(std::exchange(pcb_, nullptr));
    queued_.clear();
    deliver();
}

} // namespace burrowd::netstack
