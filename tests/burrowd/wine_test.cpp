// burrowd.exe, the Windows build, under Wine in the session that wine_session.py made: the start-up
// table of the Linux program's tests, Ctrl+C, and a real wireguard-go peer. The peer sits in a server
// namespace; Wine's server makes the program's sockets in this namespace, so the peer's UDP port is
// forwarded to loopback and the SOCKS clients here talk to burrowd.exe on loopback.

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "support/child_process.h"
#include "support/config_files.h"
#include "support/keys.h"
#include "support/netns.h"
#include "support/socks_client.h"
#include "support/start_failures.h"
#include "support/udp_sockets.h"
#include "support/wine.h"

namespace burrowd::test {
namespace {

using namespace std::chrono_literals;

// Wine starts a program in a second or two on a quiet machine; this one is shared.
constexpr auto kStartLimit = 60s;
constexpr int kClientSeed = 1;
constexpr int kServerSeed = 2;
// burrowd.exe's words for WSAEADDRINUSE, the Linux program's.
constexpr const char *kAddressInUse = "Address already in use";

WineProgram wine;

// Why burrowd.exe cannot run under Wine here, or empty once the session's environment is set.
std::optional<std::string> wineUnavailable() {
    if (!std::filesystem::exists(BURROWD_WIN_EXE)) return std::string("burrowd.exe was not built");
    auto session = useWineSession(BURROWD_WINE_SESSION);
    if (auto *reason = std::get_if<std::string>(&session)) return *reason;
    wine = std::get<WineProgram>(session);
    return std::nullopt;
}

std::vector<std::string> burrowdExe(const std::vector<std::string> &arguments) {
    return underWine(wine, BURROWD_WIN_EXE, arguments);
}

#define REQUIRE_WINE()                                                                                                 \
    do {                                                                                                               \
        if (const auto reason = wineUnavailable()) {                                                                   \
            if (e2eRequired()) FAIL() << *reason << " (CI=true: the Wine tests must run)";                             \
            GTEST_SKIP() << *reason;                                                                                   \
        }                                                                                                              \
    } while (false)

// Whether a TCP listener can take the address now (the port is free again).
bool canListenOn(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 && ::listen(fd, 1) == 0;
    ::close(fd);
    return bound;
}

// burrowd.exe listening on a fresh loopback port: its address, or its failure.
ListenAttempt startOnFreshPort(std::optional<ChildProcess> &child, const std::string &file) {
    return listenOnFreshPort([&](const std::string &address) -> std::optional<std::string> {
        child.emplace(burrowdExe({file, address}));
        const auto line = child->readLine(kStartLimit);
        if (line == "socks " + address) return std::nullopt;
        return line.value_or("no line in time: " + child->errors());
    });
}

TEST(BurrowdExe, MissingOrUnreadableConfigurationExitsWith2) {
    REQUIRE_WINE();
    for (const std::vector<std::string> &arguments : unreadableConfigurations(std::filesystem::temp_directory_path())) {
        ChildProcess child(burrowdExe(arguments));
        const std::string name = arguments.empty() ? "no arguments" : arguments.back();
        EXPECT_EQ(child.wait(kStartLimit), 2) << name;
        EXPECT_EQ(child.output(), "") << name;
        EXPECT_NE(child.errors(), "") << name;
    }
}

TEST(BurrowdExe, StartFailurePrintsOneErrorLineAndExitsWith1) {
    REQUIRE_WINE();
    UdpCapture peer;
    const TempFile holderFile(exampleConfig(peer.port()));
    std::optional<ChildProcess> holder;
    const ListenAttempt held = startOnFreshPort(holder, holderFile.path());
    ASSERT_FALSE(held.failure) << *held.failure;
    for (const StartFailure &c : startFailures(peer.port(), held.address, kAddressInUse)) {
        TempFile file(c.config);
        ChildProcess child(burrowdExe({file.path(), held.address}));
        EXPECT_EQ(child.wait(kStartLimit), 1) << c.line;
        EXPECT_EQ(child.output(), c.line + "\n");
    }
}

TEST(BurrowdExe, CtrlCEndsItWith0AndReleasesThePort) {
    REQUIRE_WINE();
    UdpCapture peer;
    TempFile file(exampleConfig(peer.port()));
    std::optional<ChildProcess> started;
    const ListenAttempt listening = startOnFreshPort(started, file.path());
    ASSERT_FALSE(listening.failure) << *listening.failure;
    ASSERT_FALSE(canListenOn(listening.port)) << "burrowd.exe holds its port";
    started->signal(SIGINT); // Wine turns it into the console's Ctrl+C
    EXPECT_EQ(started->wait(30s), 0) << started->errors();
    EXPECT_EQ(started->output(), "socks " + listening.address + "\n");
    EXPECT_TRUE(canListenOn(listening.port));
}

// wireguard-go in a server namespace with the TCP and UDP echoes behind it, its port forwarded to
// loopback; burrowd.exe started against it.
class BurrowdExeWithPeer : public testing::Test {
protected:
    void SetUp() override {
        REQUIRE_WINE();
        if (const auto reason = e2eUnavailable()) {
            if (e2eRequired()) FAIL() << *reason << " (CI=true: the end-to-end tests must run)";
            GTEST_SKIP() << *reason;
        }
        namespaces = std::make_unique<NamespacePair>();
        server = std::make_unique<WireguardGoServer>(*namespaces, "wgw" + std::to_string(::getpid()));
        ASSERT_TRUE(server->start("private_key=" + keyHex(kServerSeed) + "\nlisten_port=51820\npublic_key=" +
                                  publicHex(kClientSeed) + "\nallowed_ip=10.9.0.2/32\n"))
            << server->error();
        tcpEcho = std::make_unique<TcpEchoAfterEndServer>(namespaces->server());
        udpEcho = std::make_unique<UdpEchoServer>(namespaces->server());
        forwarder = std::make_unique<UdpForwarder>(namespaces->client(), NamespacePair::kServerAddress, 51820);
        ASSERT_TRUE(forwarder->ready());
        config = std::make_unique<TempFile>(
            "[Interface]\nPrivateKey = " + keyBase64(kClientSeed) +
            "\nAddress = 10.9.0.2/32\n[Peer]\nPublicKey = " + publicBase64(kServerSeed) +
            "\nEndpoint = 127.0.0.1:" + std::to_string(forwarder->port()) + "\nAllowedIPs = 10.9.0.0/24\n");
        listening = startOnFreshPort(burrowd, config->path());
        ASSERT_FALSE(listening.failure) << *listening.failure;
        ASSERT_TRUE(tcpEcho->ready() && udpEcho->ready());
    }

    void TearDown() override {
        if (!burrowd) return;
        burrowd->signal(SIGINT);
        EXPECT_EQ(burrowd->wait(30s), 0) << "burrowd.exe ends cleanly after Ctrl+C: " << burrowd->errors();
        EXPECT_TRUE(canListenOn(listening.port)) << "and its port is free again";
    }

    std::unique_ptr<NamespacePair> namespaces;
    std::unique_ptr<WireguardGoServer> server;
    std::unique_ptr<TcpEchoAfterEndServer> tcpEcho;
    std::unique_ptr<UdpEchoServer> udpEcho;
    std::unique_ptr<UdpForwarder> forwarder;
    std::unique_ptr<TempFile> config;
    ListenAttempt listening;
    std::optional<ChildProcess> burrowd;
};

TEST_F(BurrowdExeWithPeer, ConnectCarriesAMegabyteEachWayIntact) {
    std::string message;
    for (int i = 0; i < (1 << 20); ++i) message += static_cast<char>('a' + i * 7 % 251 % 26);
    SocksClient client(listening.port);
    ASSERT_EQ(client.request(1, ipv4Address("10.9.0.1", 7)), plainReply(0)) << burrowd->errors();
    ASSERT_TRUE(client.send(message));
    client.shutdownSend();
    const auto rest = client.receiveToEnd(60s);
    EXPECT_TRUE(rest.ended);
    EXPECT_EQ(rest.bytes.size(), message.size());
    EXPECT_TRUE(std::string(rest.bytes.begin(), rest.bytes.end()) == message) << "the bytes came back changed";
}

TEST_F(BurrowdExeWithPeer, UdpAssociateRoundTrip) {
    SocksClient control(listening.port);
    const auto reply = control.request(3, ipv4Address("0.0.0.0", 0));
    ASSERT_TRUE(reply);
    ASSERT_EQ(Bytes(reply->begin(), reply->begin() + 8), Bytes({5, 0, 0, 1, 127, 0, 0, 1}));
    const std::uint16_t relayPort = static_cast<std::uint16_t>((*reply)[8] << 8 | (*reply)[9]);
    UdpCapture local;
    const Bytes toEcho{0, 0, 0, 1, 10, 9, 0, 1, 0, 7};
    Bytes datagram = toEcho;
    datagram.insert(datagram.end(), {'e', 'c', 'h', 'o'});
    // The first may wait for the handshake: sent again a few times.
    std::optional<Datagram> echoed;
    for (int i = 0; i < 10 && !echoed; ++i) {
        local.sendTo(relayPort, datagram);
        echoed = local.next(3s);
    }
    ASSERT_TRUE(echoed);
    EXPECT_EQ(*echoed, datagram);
}

TEST_F(BurrowdExeWithPeer, HandshakeProbe) {
    ChildProcess probe(burrowdExe({"--handshake-probe", config->path()}));
    EXPECT_EQ(probe.wait(kStartLimit), 0) << probe.errors();
    const std::string output = probe.output();
    EXPECT_EQ(output.rfind("handshake ", 0), 0u) << output;
    EXPECT_NE(output.find(" ms\n"), std::string::npos) << output;
}

} // namespace
} // namespace burrowd::test
