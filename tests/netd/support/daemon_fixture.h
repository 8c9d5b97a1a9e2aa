#pragma once
// velto-netd end to end: the daemon in the client namespace of a NamespacePair (and a private mount
// namespace whose /etc/resolv.conf is a temporary file), Debian's wireguard-go as its peer in the server
// namespace with a UDP echo and dnsmasq (10.9.0.1) behind it. Compiled into each end-to-end test, which
// names velto-netd's and burrowd's builds (VELTO_NETD_EXE, BURROWD_EXE).

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/daemon_client.h"
#include "support/namespace.h"
#include "support/netns.h"

namespace netd::test {

// A DNS query (id 0x1234, recursion desired) for the A record of the name.
std::string dnsQuery(const std::string &name);

class DaemonFixture : public testing::Test {
public:
    static constexpr int kClientSeed = 1;
    static constexpr int kServerSeed = 2;
    static constexpr const char *kIp = "/usr/sbin/ip";
    static constexpr const char *kTcpdump = "/usr/bin/tcpdump";

    // The client's configuration: the tunnel's addresses 10.9.0.2 and fd00:9::2, everything through the peer.
    static std::string clientConfig();

protected:
    // The end-to-end tools, these too, and a resolv.conf to bind over: without them the test is skipped,
    // or fails under CI=true. The caller returns when IsSkipped() or HasFatalFailure().
    void requireTools(std::initializer_list<const char *> tools);
    // The namespaces (the peer's link named wgInterfacePrefix + pid), the peer and what is behind it,
    // the folder with resolv.conf holding resolvText, the state folder and the socket's path.
    void startPeer(const std::string &wgInterfacePrefix, const std::string &resolvText);
    // The client namespace once its links' duplicate address detection is over: the "before" to compare with.
    void settle();
    // Stops the daemon with SIGTERM, expecting a clean end.
    void TearDown() override;

    std::unique_ptr<burrowd::test::ChildProcess> netdCommand(const std::vector<std::string> &arguments);
    // The daemon with this burrowd (a wrapper, say) and resolv.conf written as a file; its client connected.
    void startDaemon(const std::string &burrowd = BURROWD_EXE);
    // Addresses, routes of every table, rules and links of both families in the client namespace.
    std::string dump() const;
    // Runs the function on a thread inside the client namespace.
    template <typename F>
    void inClient(F &&function) {
        std::thread([&] {
            ASSERT_TRUE(burrowd::test::NamespacePair::enter(namespaces->client()));
            function();
        }).join();
    }

    std::unique_ptr<burrowd::test::NamespacePair> namespaces;
    std::string wgInterface;
    std::unique_ptr<burrowd::test::WireguardGoServer> server;
    std::unique_ptr<burrowd::test::UdpEchoServer> udpEcho;
    std::unique_ptr<burrowd::test::Dnsmasq> dns;
    std::unique_ptr<TempFolder> folder;
    std::string resolv, stateDir, socket, before;
    std::unique_ptr<burrowd::test::ChildProcess> daemon;
    std::unique_ptr<DaemonClient> client;
};

} // namespace netd::test
