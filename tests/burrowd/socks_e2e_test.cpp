// burrowd end to end: the program in a client namespace, Debian's wireguard-go as its peer in a
// server namespace with a TCP and a UDP echo and dnsmasq behind it, and a SOCKS5 client in the test.

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "support/child_process.h"
#include "support/config_files.h"
#include "support/keys.h"
#include "support/netns.h"
#include "support/socks_client.h"
#include "support/udp_sockets.h"

namespace burrowd::test {
namespace {

using namespace std::chrono_literals;

constexpr int kClientSeed = 1;
constexpr int kServerSeed = 2;
constexpr std::uint16_t kSocksPort = 1080;
constexpr int kBigRecords = 40; // enough A records to overflow a 512-byte UDP answer

Bytes dnsQuery(std::uint16_t id, const std::string &name, std::uint16_t type) {
    Bytes query{static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id), 1, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    std::size_t start = 0;
    while (start < name.size()) {
        const std::size_t dot = std::min(name.find('.', start), name.size());
        query.push_back(static_cast<std::uint8_t>(dot - start));
        query.insert(query.end(), name.begin() + static_cast<std::ptrdiff_t>(start),
                     name.begin() + static_cast<std::ptrdiff_t>(dot));
        start = dot + 1;
    }
    query.insert(query.end(), {0, static_cast<std::uint8_t>(type >> 8), static_cast<std::uint8_t>(type), 0, 1});
    return query;
}

class SocksEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        if (const auto reason = e2eUnavailable()) {
            if (e2eRequired()) FAIL() << *reason << " (CI=true: the end-to-end tests must run)";
            GTEST_SKIP() << *reason;
        }
        namespaces = std::make_unique<NamespacePair>();
        const std::string interface = "wgp" + std::to_string(::getpid());
        server = std::make_unique<WireguardGoServer>(*namespaces, interface);
        ASSERT_TRUE(server->start("private_key=" + keyHex(kServerSeed) +
                                  "\nlisten_port=51820\npublic_key=" + publicHex(kClientSeed) +
                                  "\nallowed_ip=10.9.0.2/32\nallowed_ip=10.9.0.3/32\n" + "allowed_ip=10.9.0.4/32\n"))
            << server->error();
        std::vector<std::string> records{"--local=/test/", "--host-record=host.test,10.9.0.1",
                                         "--host-record=v6only.test,fd00:9::5", "--cname=alias.test,v6only.test"};
        for (int i = 0; i < kBigRecords; ++i) {
            const std::string address = "10.9.0." + std::to_string(100 + i);
            mustRun({"/usr/sbin/ip", "-n", namespaces->server(), "addr", "add", address + "/32", "dev", interface});
            records.push_back("--host-record=big.test," + address);
        }
        tcpEcho = std::make_unique<TcpEchoAfterEndServer>(namespaces->server());
        udpEcho = std::make_unique<UdpEchoServer>(namespaces->server());
        dns = std::make_unique<Dnsmasq>(namespaces->server(), "10.9.0.1", records);

        config = std::make_unique<TempFile>("[Interface]\nPrivateKey = " + keyBase64(kClientSeed) +
                                            "\nAddress = " + addresses() +
                                            "\nDNS = 10.9.0.1\n[Peer]\nPublicKey = " + publicBase64(kServerSeed) +
                                            "\nEndpoint = " + NamespacePair::kServerAddress +
                                            ":51820\nAllowedIPs = 10.9.0.0/24\nPersistentKeepalive = 25\n");
        const std::string listen = "127.0.0.1:" + std::to_string(kSocksPort);
        burrowd = std::make_unique<ChildProcess>(std::vector<std::string>{
            "/usr/sbin/ip", "netns", "exec", namespaces->client(), BURROWD_EXE, config->path(), listen});
        ASSERT_EQ(burrowd->readLine(5s), "socks " + listen) << burrowd->output();
        // Our sockets from here on live in the client namespace, beside burrowd.
        ASSERT_TRUE(NamespacePair::enter(namespaces->client()));
        bool handshook = false;
        for (int i = 0; i < 50 && !handshook; ++i) {
            const std::string state = server->get();
            handshook = state.find("last_handshake_time_sec=") != std::string::npos &&
                        state.find("last_handshake_time_sec=0\n") == std::string::npos;
            if (!handshook) std::this_thread::sleep_for(100ms);
        }
        ASSERT_TRUE(handshook);
        ASSERT_TRUE(tcpEcho->ready() && udpEcho->ready());
    }

    void TearDown() override {
        if (burrowd) {
            burrowd->signal(SIGINT);
            EXPECT_EQ(burrowd->wait(5s), 0) << "burrowd ends cleanly after the interrupt";
        }
    }

    virtual std::string addresses() const { return "10.9.0.2/32"; }

    std::unique_ptr<NamespacePair> namespaces;
    std::unique_ptr<WireguardGoServer> server;
    std::unique_ptr<TcpEchoAfterEndServer> tcpEcho;
    std::unique_ptr<UdpEchoServer> udpEcho;
    std::unique_ptr<Dnsmasq> dns;
    std::unique_ptr<TempFile> config;
    std::unique_ptr<ChildProcess> burrowd;
};

TEST_F(SocksEndToEnd, ConnectRelaysThroughTheTunnelAcrossAHalfClose) {
    struct Case {
        const char *name;
        Bytes address;
    };
    const Case cases[] = {{"IPv4", ipv4Address("10.9.0.1", 7)},
                          {"Name", nameAddress("host.test", 7)},
                          {"MappedIPv4", ipv6Address("::ffff:10.9.0.1", 7)},
                          {"NameWithATruncatedUdpAnswer", nameAddress("big.test", 7)}};
    std::string message;
    for (int i = 0; i < 300000; ++i) message += static_cast<char>('a' + i % 23);
    for (const auto &[name, address] : cases) {
        SocksClient client(kSocksPort);
        ASSERT_EQ(client.request(1, address), plainReply(0)) << name << ": " << burrowd->errors();
        ASSERT_TRUE(client.send(message)) << name;
        client.shutdownSend();
        const auto rest = client.receiveToEnd(20s);
        EXPECT_TRUE(rest.ended) << name;
        EXPECT_TRUE(std::string(rest.bytes.begin(), rest.bytes.end()) == message) << name << ": " << rest.bytes.size();
    }
}

TEST_F(SocksEndToEnd, RefusalsAndSilentCloses) {
    struct Case {
        const char *name;
        Bytes sent;
        Bytes answered;
    };
    auto connectTo = [](const Bytes &address) {
        Bytes request{5, 1, 0, 5, 1, 0};
        request.insert(request.end(), address.begin(), address.end());
        return request;
    };
    auto answer = [](std::uint8_t code) {
        Bytes bytes{5, 0};
        const Bytes reply = plainReply(code);
        bytes.insert(bytes.end(), reply.begin(), reply.end());
        return bytes;
    };
    const Case cases[] = {
        {"NameDoesNotExist", connectTo(nameAddress("gone.test", 7)), answer(4)},
        {"OnlyACname", connectTo(nameAddress("alias.test", 7)), answer(4)},
        {"IPv6WithoutAnIPv6TunnelAddress", connectTo(ipv6Address("fd00:9::5", 7)), answer(4)},
        {"Bind", {5, 1, 0, 5, 2, 0, 1, 10, 9, 0, 1, 0, 7}, answer(7)},
        {"Version4Greeting", {4, 1, 0, 7, 10, 9, 0, 1, 0}, {}},
    };
    for (const auto &[name, sent, answered] : cases) {
        SocksClient client(kSocksPort);
        ASSERT_TRUE(client.send(sent)) << name;
        const auto rest = client.receiveToEnd(15s);
        EXPECT_TRUE(rest.ended) << name;
        EXPECT_EQ(rest.bytes, answered) << name;
    }
}

TEST_F(SocksEndToEnd, UdpAssociationCarriesDnsAndEndsWithItsControlConnection) {
    auto control = std::make_unique<SocksClient>(kSocksPort);
    const auto reply = control->request(3, ipv4Address("0.0.0.0", 0));
    ASSERT_TRUE(reply);
    ASSERT_EQ(Bytes(reply->begin(), reply->begin() + 8), Bytes({5, 0, 0, 1, 127, 0, 0, 1}));
    const std::uint16_t relayPort = static_cast<std::uint16_t>((*reply)[8] << 8 | (*reply)[9]);
    UdpCapture local;
    const Bytes toDns{0, 0, 0, 1, 10, 9, 0, 1, 0, 53};
    const auto send = [&](Bytes header, const Bytes &payload) {
        header.insert(header.end(), payload.begin(), payload.end());
        local.sendTo(relayPort, header);
    };

    send(toDns, dnsQuery(0x5151, "host.test", 1));
    const auto answer = local.next(5s);
    ASSERT_TRUE(answer);
    ASSERT_GT(answer->size(), toDns.size() + 12);
    EXPECT_EQ(Bytes(answer->begin(), answer->begin() + 10), toDns);
    EXPECT_EQ((*answer)[10], 0x51);
    EXPECT_EQ((*answer)[11], 0x51);
    EXPECT_EQ((*answer)[17], 1) << "one answer record";
    EXPECT_EQ(Bytes(answer->end() - 4, answer->end()), Bytes({10, 9, 0, 1}));

    Bytes fragment = toDns;
    fragment[2] = 1;
    send(fragment, dnsQuery(0x5252, "host.test", 1));
    // Asked after it on the same lane: the first answer being this one's means the fragment was dropped.
    send(toDns, dnsQuery(0x5353, "host.test", 1));
    const auto next = local.next(5s);
    ASSERT_TRUE(next);
    ASSERT_GT(next->size(), toDns.size() + 2);
    EXPECT_EQ(Bytes(next->begin() + 10, next->begin() + 12), Bytes({0x53, 0x53})) << "fragment 1 is dropped";

    const Bytes toEcho{0, 0, 0, 1, 10, 9, 0, 1, 0, 7};
    send(toEcho, {'e', 'c', 'h', 'o'});
    const auto echoed = local.next(5s);
    ASSERT_TRUE(echoed);
    EXPECT_EQ(Bytes(echoed->begin() + 10, echoed->end()), Bytes({'e', 'c', 'h', 'o'}));

    // The association ends once burrowd has seen the control connection close, which may take a
    // while on a loaded machine: its relay port closes then.
    control.reset();
    bool ended = false;
    for (int probe = 0; probe < 50 && !ended; ++probe) ended = refusesDatagrams(relayPort);
    EXPECT_TRUE(ended) << "the association ended with its control connection";
}

class SocksEndToEndSeveralAddresses : public SocksEndToEnd {
protected:
    std::string addresses() const override { return "10.9.0.2/32, 10.9.0.3/32, fd00:9::2/128, fd00:9::3/128"; }
};

// How a TCP connect from the server namespace ends: 0, an errno, or ETIMEDOUT after the timeout.
int connectFromServer(const std::string &ns, const std::string &address, std::uint16_t port,
                      std::chrono::milliseconds timeout) {
    int result = -1;
    std::thread([&] {
        if (!NamespacePair::enter(ns)) return;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0) {
            result = 0;
        } else if (errno != EINPROGRESS) {
            result = errno;
        } else {
            pollfd wait{fd, POLLOUT, 0};
            if (::poll(&wait, 1, static_cast<int>(timeout.count())) == 1) {
                socklen_t size = sizeof result;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &size);
            } else {
                result = ETIMEDOUT;
            }
        }
        ::close(fd);
    }).join();
    return result;
}

// A configuration with two addresses of each family starts and relays; packets to every one of its
// addresses are taken (a connect to a closed port is refused at once), to others not.
TEST_F(SocksEndToEndSeveralAddresses, StartsRelaysAndAnswersOnEveryAddress) {
    SocksClient client(kSocksPort);
    ASSERT_EQ(client.request(1, ipv4Address("10.9.0.1", 7)), plainReply(0)) << burrowd->errors();
    ASSERT_TRUE(client.send(std::string("two addresses")));
    client.shutdownSend();
    const auto rest = client.receiveToEnd(10s);
    EXPECT_EQ(std::string(rest.bytes.begin(), rest.bytes.end()), "two addresses");

    EXPECT_EQ(connectFromServer(namespaces->server(), "10.9.0.2", 9, 5s), ECONNREFUSED);
    EXPECT_EQ(connectFromServer(namespaces->server(), "10.9.0.3", 9, 5s), ECONNREFUSED);
    EXPECT_EQ(connectFromServer(namespaces->server(), "10.9.0.4", 9, 1s), ETIMEDOUT) << "not burrowd's address";
}

} // namespace
} // namespace burrowd::test
