#pragma once
// The user-space TCP/IP stack (lwIP, raw API) seen from two sides: the packet device that the
// AmneziaWG device reads and writes, and the `NetTun` handle through which burrowd dials TCP and UDP.
// Everything runs on one event loop; lwIP itself is one instance per process.

#include <asio/io_context.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "awg/packet_device.h"
#include "netstack/tcp_connection.h"
#include "support/result.h"

struct netif;
struct pbuf;

namespace burrowd::netstack {

// How long the stack keeps a closed connection in TIME_WAIT, and with it the memory that it holds.
std::chrono::milliseconds timeWaitSpan();

class NetTun final : public awg::PacketDevice, public std::enable_shared_from_this<NetTun> {
public:
    using DialHandler = TcpConnection::DialHandler;
    // The queue holds what the 2 MiB windows put in flight; the bound only guards memory against a
    // device that stopped reading.
    static constexpr std::size_t kOutgoingQueue = 65536;

    NetTun(asio::io_context &io, int mtu, std::vector<asio::ip::address> dnsServers);
    ~NetTun() override;

    void read(ReadHandler handler) override;
    std::error_code write(std::span<const std::uint8_t> packet) override;
    int mtu() const override { return mtu_; }
    void events(EventHandler handler) override;
    void close() override;

    // Opens a TCP connection through the stack; fails with timed_out when the deadline passes first.
    void dialTCP(const asio::ip::tcp::endpoint &destination, std::chrono::steady_clock::duration timeout,
                 DialHandler handler);

    const std::vector<asio::ip::address> &dnsServers() const { return dnsServers_; }
    bool hasV4() const { return hasV4_; }
    bool hasV6() const { return hasV6_; }
    bool closed() const { return closed_; }
    asio::io_context &io() { return io_; }
    ::netif *nic() { return nic_.get(); }
    // Runs lwIP's pending work (local delivery) soon, once.
    void kick();
    // Called by the interface for each packet the stack sends.
    void enqueueOutgoing(::pbuf *packet);

private:
    friend Result<std::shared_ptr<NetTun>> createNetTun(asio::io_context &, const std::vector<asio::ip::address> &,
                                                        std::vector<asio::ip::address>, int);
    Status addAddress(const asio::ip::address &address);
    void pollAll();
    void deliver();
    void deliverQueued(ReadHandler handler);
    void tick();
    void armTimer();

    asio::io_context &io_;
    const int mtu_;
    const std::vector<asio::ip::address> dnsServers_;
    // The first address of each family, the source of every connection burrowd opens.
    std::unique_ptr<::netif> nic_;
    bool nicAdded_ = false;
    // One interface for each further address (lwIP keeps one IPv4 address per interface): they make
    // the stack accept packets to those addresses too.
    std::vector<std::unique_ptr<::netif>> aliases_;
    bool hasV4_ = false;
    bool hasV6_ = false;
    bool closed_ = false;
    bool kicked_ = false;
    bool deliveryPosted_ = false;
    bool timerArmed_ = false;
    std::deque<std::vector<std::uint8_t>> outgoing_;
    std::vector<std::uint8_t> reading_;
    ReadHandler pendingRead_;
    asio::steady_timer timer_;
};

// Creates the stack's interface with the local addresses (each /32 or /128) and default routes for
// the families that have one; the device's up event is pending from the start.
Result<std::shared_ptr<NetTun>> createNetTun(asio::io_context &io, const std::vector<asio::ip::address> &localAddresses,
                                             std::vector<asio::ip::address> dnsServers, int mtu);

} // namespace burrowd::netstack
