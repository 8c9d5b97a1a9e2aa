#include "netstack/net_tun.h"

#include "netstack/full_addr.h"

#include <asio/post.hpp>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <random>

extern "C" {
#include "lwip/init.h"
#include "lwip/ip4.h"
#include "lwip/ip6.h"
#include "lwip/netif.h"
#include "lwip/pbuf.h"
#include "lwip/priv/tcp_priv.h"
#include "lwip/tcp.h"
#include "lwip/timeouts.h"
}

extern "C" u32_t sys_now(void) {
    using namespace std::chrono;
    return static_cast<u32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

extern "C" unsigned int burrowd_lwip_random(void) {
    thread_local std::mt19937 generator{std::random_device{}()};
    return static_cast<unsigned int>(generator());
}

namespace burrowd::netstack {

std::chrono::milliseconds timeWaitSpan() { return std::chrono::milliseconds(2 * TCP_MSL); }

namespace {

constexpr auto kIdleWake = std::chrono::milliseconds(1000);
constexpr std::size_t kDeliveredPerTurn = 64;

NetTun *owner(::netif *nic) { return static_cast<NetTun *>(nic->state); }

err_t outputV4(::netif *nic, ::pbuf *packet, const ip4_addr_t *) {
    owner(nic)->enqueueOutgoing(packet);
    return ERR_OK;
}

err_t outputV6(::netif *nic, ::pbuf *packet, const ip6_addr_t *) {
    owner(nic)->enqueueOutgoing(packet);
    return ERR_OK;
}

err_t initNic(::netif *nic) {
    nic->name[0] = 'w';
    nic->name[1] = 'g';
    nic->output = outputV4;
    nic->output_ip6 = outputV6;
    nic->mtu = static_cast<u16_t>(owner(nic)->mtu());
    // Without it IPv6 segments are not clamped to the link.
    nic->mtu6 = nic->mtu;
    return ERR_OK;
}

// Each interface holds one address of a family: IPv4 with a /32 mask, IPv6 in slot 1 (slot 0 is
// the link-local slot).
void install(::netif *nic, const asio::ip::address &address) {
    if (address.is_v4()) {
        ip4_addr_t local, mask, gateway;
        const auto bytes = address.to_v4().to_bytes();
        IP4_ADDR(&local, bytes[0], bytes[1], bytes[2], bytes[3]);
        IP4_ADDR(&mask, 255, 255, 255, 255);
        ip4_addr_set_zero(&gateway);
        netif_set_addr(nic, &local, &mask, &gateway);
        return;
    }
    ip6_addr_t local;
    const auto bytes = address.to_v6().to_bytes();
    std::memcpy(&local.addr, bytes.data(), bytes.size());
    ip6_addr_clear_zone(&local);
    netif_ip6_addr_set(nic, 1, &local);
    netif_ip6_addr_set_state(nic, 1, IP6_ADDR_PREFERRED);
}

} // namespace

NetTun::NetTun(asio::io_context &io, int mtu, std::vector<asio::ip::address> dnsServers)
    : io_(io), mtu_(mtu), dnsServers_(std::move(dnsServers)), nic_(std::make_unique<::netif>()), timer_(io) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { lwip_init(); });
}

NetTun::~NetTun() { close(); }

Result<std::shared_ptr<NetTun>> createNetTun(asio::io_context &io, const std::vector<asio::ip::address> &localAddresses,
                                             std::vector<asio::ip::address> dnsServers, int mtu) {
    if (mtu < 1280 || mtu > 0xFFFF) return Error{"CreateNIC: MTU " + std::to_string(mtu) + " out of range"};
    auto net = std::make_shared<NetTun>(io, mtu, std::move(dnsServers));
    if (!netif_add_noaddr(net->nic_.get(), net.get(), initNic, nullptr)) return Error{"CreateNIC: interface refused"};
    net->nicAdded_ = true;
    for (const auto &address : localAddresses)
        if (Status added = net->addAddress(address); !added) return added.error();
    netif_set_up(net->nic_.get());
    netif_set_link_up(net->nic_.get());
    // lwIP routes IPv4 through the default interface; dialled connections are bound to this one anyway.
    if (net->hasV4_) netif_set_default(net->nic_.get());
    net->tick();
    return net;
}

Status NetTun::addAddress(const asio::ip::address &address) {
    bool &hasFamily = address.is_v4() ? hasV4_ : hasV6_;
    ::netif *nic = nic_.get();
    if (hasFamily) {
        aliases_.push_back(std::make_unique<::netif>());
        nic = aliases_.back().get();
        if (!netif_add_noaddr(nic, this, initNic, nullptr)) {
            aliases_.pop_back();
            return Error{"AddProtocolAddress(" + address.to_string() + "): interface refused"};
        }
        netif_set_up(nic);
        netif_set_link_up(nic);
    }
    install(nic, address);
    hasFamily = true;
    return {};
}

// Local delivery queues packets on the interface that holds the destination address.
void NetTun::pollAll() {
    if (!nicAdded_) return;
    netif_poll(nic_.get());
    for (const auto &alias : aliases_) netif_poll(alias.get());
}

void NetTun::tick() {
    timerArmed_ = false;
    sys_check_timeouts();
    pollAll();
    armTimer();
}

// The wait follows lwIP's next timeout: the fine TCP timer runs only while connections exist, so an
// idle stack wakes the loop once a second. Every entry into the stack kicks, which comes back here
// when lwIP has just started a sooner timer.
void NetTun::armTimer() {
    if (closed_) return;
    // One millisecond late, so that a wait does not end just short of lwIP's due time and spin.
    const u32_t sleep = std::min<u32_t>(sys_timeouts_sleeptime(), kIdleWake.count()) + 1;
    const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(sleep);
    if (timerArmed_ && timer_.expiry() <= due) return;
    timerArmed_ = true;
    timer_.expires_at(due);
    timer_.async_wait([weak = weak_from_this()](std::error_code ec) {
        if (auto self = weak.lock(); self && !ec && !self->closed_) self->tick();
    });
}

void NetTun::kick() {
    if (closed_) return;
    armTimer();
    if (kicked_) return;
    kicked_ = true;
    asio::post(io_, [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        self->kicked_ = false;
        self->pollAll();
    });
}

void NetTun::enqueueOutgoing(::pbuf *packet) {
    // A device that stopped reading loses packets, as a full link would.
    if (closed_ || outgoing_.size() == kOutgoingQueue) return;
    std::vector<std::uint8_t> bytes(packet->tot_len);
    pbuf_copy_partial(packet, bytes.data(), packet->tot_len, 0);
    outgoing_.push_back(std::move(bytes));
    deliver();
}

void NetTun::read(ReadHandler handler) {
    pendingRead_ = std::move(handler);
    deliver();
}

void NetTun::deliver() {
    if (deliveryPosted_ || !pendingRead_ || (!closed_ && outgoing_.empty())) return;
    deliveryPosted_ = true;
    // The handler travels with the posted work, so a loop that stops before running it frees it.
    asio::post(io_, [self = shared_from_this(), handler = std::exchange(pendingRead_, nullptr)]() mutable {
        self->deliverQueued(std::move(handler));
    });
}

// Several packets in one turn of the loop: what one output run of the stack made reaches the
// device together, which sends it together. Bounded, so the rest of the loop gets its turn.
void NetTun::deliverQueued(ReadHandler handler) {
    for (std::size_t delivered = 1;; ++delivered) {
        if (closed_ || outgoing_.empty()) {
            handler(std::make_error_code(std::errc::bad_file_descriptor), {});
            break;
        }
        reading_ = std::move(outgoing_.front());
        outgoing_.pop_front();
        handler({}, reading_); // it may read again at once
        if (delivered == kDeliveredPerTurn || !pendingRead_ || (!closed_ && outgoing_.empty())) break;
        handler = std::exchange(pendingRead_, nullptr);
    }
    deliveryPosted_ = false;
    deliver();
}

std::error_code NetTun::write(std::span<const std::uint8_t> packet) {
    if (packet.empty()) return {};
    if (closed_) return std::make_error_code(std::errc::bad_file_descriptor);
    const int version = packet[0] >> 4;
    if (version != 4 && version != 6) return std::make_error_code(std::errc::address_family_not_supported);
    if (packet.size() > 0xFFFF) return std::make_error_code(std::errc::message_size);
    ::pbuf *buffer = pbuf_alloc(PBUF_RAW, static_cast<u16_t>(packet.size()), PBUF_RAM);
    if (!buffer) return std::make_error_code(std::errc::not_enough_memory);
    pbuf_take(buffer, packet.data(), static_cast<u16_t>(packet.size()));
    // Direct input: the stack handles the packet now, on this loop (ip*_input frees it).
    if (version == 4)
        ip4_input(buffer, nic_.get());
    else
        ip6_input(buffer, nic_.get());
    kick();
    return {};
}

void NetTun::events(EventHandler handler) {
    asio::post(io_, [handler = std::move(handler)] { handler(awg::PacketDeviceEvent::up); });
}

void NetTun::close() {
    if (closed_) return;
    closed_ = true;
    timer_.cancel();
    if (nicAdded_) {
        netif_remove(nic_.get());
        for (const auto &alias : aliases_) netif_remove(alias.get());
    }
    nicAdded_ = false;
    outgoing_.clear();
    deliver();
}

void NetTun::dialTCP(const asio::ip::tcp::endpoint &destination, std::chrono::steady_clock::duration timeout,
                     DialHandler handler) {
    const auto finish = [this, &handler](std::error_code ec) {
        asio::post(io_, [handler = std::move(handler), ec] { handler(ec, nullptr); });
    };
    const FullAddr remote = convertToFullAddr(destination.address(), destination.port());
    const bool v6 = remote.protocol == kProtocolIPv6;
    if (closed_ || (v6 ? !hasV6_ : !hasV4_)) return finish(asio::error::network_unreachable);
    ::tcp_pcb *pcb = tcp_new_ip_type(v6 ? IPADDR_TYPE_V6 : IPADDR_TYPE_V4);
    if (!pcb) return finish(asio::error::no_memory);
    tcp_bind_netif(pcb, nic_.get());
    auto connection = std::make_shared<TcpConnection>(shared_from_this(), pcb);
    connection->connect(remote.address, timeout, std::move(handler));
    kick();
}

} // namespace burrowd::netstack
