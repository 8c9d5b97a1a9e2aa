// The index through which lwIP finds a segment's connection and a free local port.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <lwip/ip_addr.h>
#include <lwip/tcp.h>

#include "tcp_index.h"

namespace burrowd::netstack {
namespace {

ip_addr_t address(const std::string &text) {
    ip_addr_t parsed;
    EXPECT_TRUE(ipaddr_aton(text.c_str(), &parsed)) << text;
    return parsed;
}

tcp_pcb connection(const std::string &local, u16_t localPort, const std::string &remote, u16_t remotePort,
                   tcp_state state = ESTABLISHED) {
    tcp_pcb pcb;
    std::memset(&pcb, 0, sizeof pcb);
    pcb.local_ip = address(local);
    pcb.remote_ip = address(remote);
    pcb.local_port = localPort;
    pcb.remote_port = remotePort;
    pcb.state = state;
    return pcb;
}

tcp_pcb *find(const std::string &local, u16_t localPort, const std::string &remote, u16_t remotePort) {
    const ip_addr_t localIp = address(local);
    const ip_addr_t remoteIp = address(remote);
    return burrowd_tcp_index_find(&localIp, localPort, &remoteIp, remotePort);
}

// Connections added by one case, kept by the fixture and taken out again at its end: the index is
// the process's.
class TcpIndex : public testing::Test {
protected:
    void SetUp() override { before_ = burrowd_tcp_index_size(); }
    void TearDown() override {
        for (tcp_pcb *pcb : indexed_) burrowd_tcp_index_remove(pcb);
        EXPECT_EQ(burrowd_tcp_index_size(), before_);
    }
    tcp_pcb *add(const tcp_pcb &pcb) {
        tcp_pcb *kept = &kept_.emplace_back(pcb);
        burrowd_tcp_index_add(kept);
        indexed_.push_back(kept);
        return kept;
    }
    void remove(tcp_pcb *pcb) {
        burrowd_tcp_index_remove(pcb);
        std::erase(indexed_, pcb);
    }

private:
    std::size_t before_ = 0;
    std::deque<tcp_pcb> kept_;
    std::vector<tcp_pcb *> indexed_;
};

TEST_F(TcpIndex, FindsAConnectionOnlyByAllFourOfItsAddressesAndPorts) {
    tcp_pcb *v4 = add(connection("10.8.0.2", 16384, "1.1.1.1", 443));
    tcp_pcb *v6 = add(connection("fd00::2", 16384, "2606:4700::1111", 443));
    struct Case {
        const char *local;
        u16_t localPort;
        const char *remote;
        u16_t remotePort;
        tcp_pcb *expected;
    };
    const Case cases[] = {
        {"10.8.0.2", 16384, "1.1.1.1", 443, v4},
        {"fd00::2", 16384, "2606:4700::1111", 443, v6},
        {"10.8.0.2", 16385, "1.1.1.1", 443, nullptr},
        {"10.8.0.2", 16384, "1.1.1.1", 444, nullptr},
        {"10.8.0.3", 16384, "1.1.1.1", 443, nullptr},
        {"10.8.0.2", 16384, "1.0.0.1", 443, nullptr},
        {"fd00::2", 16384, "2606:4700::1001", 443, nullptr},
        // The local and remote sides are not interchangeable.
        {"1.1.1.1", 443, "10.8.0.2", 16384, nullptr},
        // An IPv4 address written as IPv6 is another address.
        {"::ffff:10.8.0.2", 16384, "::ffff:1.1.1.1", 443, nullptr},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(find(c.local, c.localPort, c.remote, c.remotePort), c.expected)
            << c.local << ":" << c.localPort << " " << c.remote << ":" << c.remotePort;
    }
    remove(v4);
    EXPECT_EQ(find("10.8.0.2", 16384, "1.1.1.1", 443), nullptr);
    EXPECT_EQ(find("fd00::2", 16384, "2606:4700::1111", 443), v6);
}

// lwIP searched its open connections before those in TIME-WAIT; a segment goes to the open one.
TEST_F(TcpIndex, PrefersAnOpenConnectionToOneInTimeWait) {
    tcp_pcb *waiting = add(connection("10.8.0.2", 20000, "192.0.2.1", 80, TIME_WAIT));
    tcp_pcb *open = add(connection("10.8.0.2", 20000, "192.0.2.1", 80, ESTABLISHED));
    EXPECT_EQ(find("10.8.0.2", 20000, "192.0.2.1", 80), open);
    remove(open);
    EXPECT_EQ(find("10.8.0.2", 20000, "192.0.2.1", 80), waiting);
}

// A port stays taken while any connection holds it, whichever of them leaves first.
TEST_F(TcpIndex, APortIsInUseUntilItsLastConnectionLeaves) {
    EXPECT_FALSE(burrowd_tcp_index_uses_port(30000));
    tcp_pcb *first = add(connection("10.8.0.2", 30000, "192.0.2.1", 80));
    tcp_pcb *second = add(connection("10.8.0.2", 30000, "192.0.2.2", 80));
    EXPECT_TRUE(burrowd_tcp_index_uses_port(30000));
    EXPECT_FALSE(burrowd_tcp_index_uses_port(30001));
    remove(first);
    EXPECT_TRUE(burrowd_tcp_index_uses_port(30000));
    // Removing one that is not there changes nothing.
    remove(first);
    EXPECT_TRUE(burrowd_tcp_index_uses_port(30000));
    remove(second);
    EXPECT_FALSE(burrowd_tcp_index_uses_port(30000));
}

} // namespace
} // namespace burrowd::netstack
