#pragma once
// Two user-space stacks wired back to back on a loop thread: "near" (10.8.0.1, fd00::1) is the one
// burrowd's code uses, "far" (10.8.0.2, fd00::2) holds the servers the tests talk to: a TCP server on
// port 7 that answers with everything it got once the client half-closes, one on port 8 that echoes
// at once what it gets, a UDP echo on port 7 that notes its senders' ports and a DNS server on
// port 53 (UDP and TCP) with a small zone.

#include <atomic>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "netstack/net_tun.h"
#include "netstack/tcp_listener.h"
#include "netstack/udp_socket.h"
#include "support/loop_thread.h"

namespace burrowd::test {

class StackPair {
public:
    // near's DNS servers; the far stack's address by default.
    explicit StackPair(std::vector<asio::ip::address> nearDns = {asio::ip::make_address("10.8.0.2")},
                       std::vector<asio::ip::address> nearLocal = {asio::ip::make_address("10.8.0.1"),
                                                                   asio::ip::make_address("fd00::1")});
    ~StackPair();
    asio::io_context &io() { return loop_.io(); }
    std::shared_ptr<netstack::NetTun> nearNet() const { return near_; }
    // DNS queries the far side received, per lower-case name and transport ("udp"/"tcp").
    int queries(const std::string &name, const std::string &transport);
    // The source port of every datagram the UDP echo received, oldest first.
    std::vector<std::uint16_t> echoSenderPorts();

private:
    LoopThread loop_;
    std::shared_ptr<netstack::NetTun> near_;
    std::shared_ptr<netstack::NetTun> far_;
    std::unique_ptr<netstack::TcpListener> echo_;
    std::unique_ptr<netstack::TcpListener> echoAtOnce_;
    std::unique_ptr<netstack::TcpListener> dnsTcp_;
    std::shared_ptr<netstack::UdpSocket> udpEcho_;
    std::shared_ptr<netstack::UdpSocket> udpEcho6_;
    std::shared_ptr<netstack::UdpSocket> dnsUdp_;
    void count(const std::string &name, const std::string &transport);
    std::mutex mutex_;
    std::map<std::string, int> queries_;
    std::vector<std::uint16_t> echoSenderPorts_;
    friend struct FarServers;
};

} // namespace burrowd::test
