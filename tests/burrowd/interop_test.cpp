// End to end against Debian's wireguard-go: our device in one network namespace, wireguard-go with
// a TUN device in another, a veth pair between them.

#include <gtest/gtest.h>
#include <signal.h>

#include <asio/post.hpp>
#include <algorithm>
#include <future>
#include <regex>

#include "support/child_process.h"
#include "support/config_files.h"
#include "support/ip_packets.h"
#include "support/keys.h"
#include "support/loop_thread.h"
#include "support/netns.h"
#include "support/test_device.h"
#include "support/udp_sockets.h"

namespace burrowd::test {
namespace {

using namespace std::chrono_literals;

// Seeds pick the keys that keyHex, keyBase64 and publicHex derive. serverLines(kStrangerSeed)
// makes the server know only the stranger's key, so the client's key (seed 1) goes unanswered; a
// probe with the stranger's key fails against a server that knows the client.
constexpr int kClientSeed = 1;
constexpr int kServerSeed = 2;
constexpr int kStrangerSeed = 3;

class Interop : public testing::Test {
protected:
    // An unusable end-to-end setup becomes a skip, or a failure where e2eRequired() holds. The
    // namespaces come first because the server and the echo server are built inside them.
    void SetUp() override {
        if (const auto reason = e2eUnavailable()) {
            if (e2eRequired()) FAIL() << *reason << " (CI=true: the end-to-end tests must run)";
            GTEST_SKIP() << *reason;
        }
        namespaces = std::make_unique<NamespacePair>();
        server = std::make_unique<WireguardGoServer>(*namespaces, "wgs" + std::to_string(::getpid()));
        echo = std::make_unique<UdpEchoServer>(namespaces->server());
        // The loop's thread opens the device's socket, so it lives in the client namespace.
        std::promise<bool> entered;
        // get() blocks until the posted lambda has run on the loop's thread, so no device socket
        // can open before that thread has entered the client namespace.
        asio::post(loop.io(), [&] { entered.set_value(NamespacePair::enter(namespaces->client())); });
        ASSERT_TRUE(entered.get_future().get());
    }

    // The server listens on 51820, accepts only the given seed's public key and sends back only
    // traffic for 10.9.0.2.
    std::string serverLines(int clientSeed) {
        return "private_key=" + keyHex(kServerSeed) + "\nlisten_port=51820\npublic_key=" + publicHex(clientSeed) +
               "\nallowed_ip=10.9.0.2/32\n";
    }

    void startClient() {
        client = std::make_unique<TestDevice>(loop.io(), kClientSeed, awg::DeviceOptions{});
        const Status set = client->device().configure(
            "private_key=" + keyHex(kClientSeed) + "\npublic_key=" + publicHex(kServerSeed) +
            "\nendpoint=" + NamespacePair::kServerAddress + ":51820\nallowed_ip=10.9.0.0/24\n");
        ASSERT_TRUE(set) << set.error().text;
        ASSERT_TRUE(client->device().up());
    }

    std::optional<IcmpView> ping(std::uint16_t sequence, std::chrono::milliseconds wait) {
        client->packets().inject(icmpEcho("10.9.0.2", "10.9.0.1", 0x4242, sequence, "velto ping"));
        for (auto deadline = std::chrono::steady_clock::now() + wait; std::chrono::steady_clock::now() < deadline;) {
            const auto packet = client->packets().takeDelivered(100ms);
            if (!packet) continue;
            const auto ip = readIpv4(*packet);
            if (!ip || !ip->checksumOk || ip->source != "10.9.0.1") continue;
            const auto icmp = readIcmp(*ip);
            if (icmp && icmp->type == 0 && icmp->sequence == sequence) return icmp;
        }
        return std::nullopt;
    }

    // Key for looking up the client device's status for its only peer.
    awg::Key serverKey() { return awg::publicKey(keyBytes(kServerSeed)); }

    // True only when the server reports a handshake time and no line reads zero, so a server with
    // no completed handshake gives false.
    bool serverHandshook() {
        const std::string state = server->get();
        return state.find("last_handshake_time_sec=") != std::string::npos &&
               state.find("last_handshake_time_sec=0\n") == std::string::npos;
    }

    // Members are destroyed in reverse order, so the client device goes before the loop whose
    // io_context it uses. The unique_ptrs let SetUp skip before building anything.
    LoopThread loop;
    std::unique_ptr<NamespacePair> namespaces;
    std::unique_ptr<WireguardGoServer> server;
    std::unique_ptr<UdpEchoServer> echo;
    std::unique_ptr<TestDevice> client;
};

// The ping both triggers the handshake and proves the session. The UDP check then expects the echo
// server on port 7 to return 1200 bytes with the ports swapped.
TEST_F(Interop, HandshakeThenIcmpEchoAndUdpComeBack) {
    ASSERT_TRUE(server->start(serverLines(kClientSeed))) << server->error();
    startClient();
    const auto reply = ping(1, 5s);
    ASSERT_TRUE(reply) << "no echo reply through wireguard-go";
    EXPECT_EQ(reply->id, 0x4242);
    EXPECT_EQ(reply->payload, "velto ping");
    EXPECT_TRUE(client->device().peerStatus(serverKey())->hasSession);
    EXPECT_TRUE(serverHandshook());

    ASSERT_TRUE(echo->ready());
    client->packets().inject(udpPacket("10.9.0.2", "10.9.0.1", 40000, 7, std::string(1200, 'u')));
    std::optional<UdpView> answer;
    // At most 50 slices of 100 ms; packets from other sources are passed over.
    for (int i = 0; i < 50 && !answer; ++i) {
        const auto packet = client->packets().takeDelivered(100ms);
        if (!packet) continue;
        const auto ip = readIpv4(*packet);
        if (ip && ip->source == "10.9.0.1") answer = readUdp(*ip);
    }
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->sourcePort, 7);
    EXPECT_EQ(answer->destinationPort, 40000);
    EXPECT_EQ(answer->payload, std::string(1200, 'u'));
}

TEST_F(Interop, RecoversAfterTheServerRestarts) {
    ASSERT_TRUE(server->start(serverLines(kClientSeed))) << server->error();
    startClient();
    ASSERT_TRUE(ping(1, 5s));
    server->stop();
    ASSERT_TRUE(server->start(serverLines(kClientSeed))) << server->error();
    // The old session means nothing to the new server; the device notices the silence (keepalive
    // plus rekey time-out, 15 s) and shakes hands again.
    bool recovered = false;
    // Sequences 2 to 59 give 58 pings of up to 500 ms, about 29 s, well beyond the 15 s the device
    // needs to notice the silence.
    for (std::uint16_t sequence = 2; sequence < 60 && !recovered; ++sequence)
        recovered = ping(sequence, 500ms).has_value();
    EXPECT_TRUE(recovered);
    // At least the first handshake plus the one with the restarted server.
    EXPECT_GE(client->device().peerStatus(serverKey())->handshakesCompleted, 2u);
}

TEST_F(Interop, WrongPeerKeyNeverCompletesAHandshake) {
    ASSERT_TRUE(server->start(serverLines(kStrangerSeed))) << server->error();
    startClient();
    EXPECT_FALSE(ping(1, 3s));
    const auto status = client->device().peerStatus(serverKey());
    EXPECT_FALSE(status->hasSession);
    EXPECT_GE(status->initiationsSent, 1u);
    // The server's zero handshake time shows the initiation reached it and was dropped, not lost
    // on the way.
    EXPECT_NE(server->get().find("last_handshake_time_sec=0\n"), std::string::npos) << server->get();
}

// Nothing is sent through the SOCKS port, so any handshake the server records was started by the
// program itself. It is polled for up to 50 × 100 ms.
TEST_F(Interop, TheProgramShakesHandsOnItsOwn) {
    ASSERT_TRUE(server->start(serverLines(kClientSeed))) << server->error();
    const TempFile config("[Interface]\nPrivateKey = " + keyBase64(kClientSeed) +
                          "\nAddress = 10.9.0.2/32\n[Peer]\n"
                          "PublicKey = " +
                          publicBase64(kServerSeed) + "\nEndpoint = " + NamespacePair::kServerAddress +
                          ":51820\nAllowedIPs = 10.9.0.0/24\nPersistentKeepalive = 25\n");
    ChildProcess burrowd(
        {"/usr/sbin/ip", "netns", "exec", namespaces->client(), BURROWD_EXE, config.path(), "127.0.0.1:0"});
    ASSERT_EQ(burrowd.readLine(5s), "socks 127.0.0.1:0");
    bool handshook = false;
    for (int i = 0; i < 50 && !handshook; ++i) {
        handshook = serverHandshook();
        if (!handshook) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(handshook);
    burrowd.signal(SIGINT);
    EXPECT_EQ(burrowd.wait(5s), 0);
    // Standard output holds only the listen line; a clean SIGINT adds nothing.
    EXPECT_EQ(burrowd.output(), "socks 127.0.0.1:0\n");
}

// The app's latency figure for an AmneziaWG location: one handshake, no tunnel, no SOCKS port. A relay
// in user space holds each datagram on the path to wireguard-go; the figure is compared only with that.
TEST_F(Interop, TheHandshakeProbeTimesOneHandshakeWithWireguardGo) {
    // Runs the probe in the client namespace with the configuration on standard input; yields the
    // exit status and standard output.
    const auto probe = [&](const std::string &endpoint, int clientSeed = kClientSeed) {
        ChildProcess burrowd(
            {"/usr/sbin/ip", "netns", "exec", namespaces->client(), BURROWD_EXE, "--handshake-probe", "-"},
            "[Interface]\nPrivateKey = " + keyBase64(clientSeed) +
                "\nAddress = 10.9.0.2/32\n[Peer]\n"
                "PublicKey = " +
                publicBase64(kServerSeed) + "\nEndpoint = " + endpoint + "\nAllowedIPs = 10.9.0.0/24\n");
        const auto status = burrowd.wait(5s);
        return std::make_pair(status, burrowd.output());
    };
    // Gives -1 when the line does not match, so failed output also fails the comparisons below.
    const auto figure = [](const std::string &output) {
        std::smatch match;
        return std::regex_match(output, match, std::regex("handshake (\\d+) ms\n")) ? std::stoi(match[1]) : -1;
    };
    const std::string direct = std::string(NamespacePair::kServerAddress) + ":51820";
    std::unique_ptr<UdpRelay> slow;
    // The relay is built on a thread of its own that enters the client namespace, and that thread
    // is joined before the relay is used. The relay therefore listens in the client namespace and
    // forwards to the server's 51820 with 150 ms of delay. If entering fails, `slow` stays null.
    std::thread([&] {
        if (NamespacePair::enter(namespaces->client()))
            slow = std::make_unique<UdpRelay>(51820, 150ms, NamespacePair::kServerAddress);
    }).join();
    ASSERT_TRUE(slow);

    ASSERT_TRUE(server->start(serverLines(kClientSeed))) << server->error();
    // The slow one first: a second initiation from one key within milliseconds is refused.
    const auto [slowStatus, slowOutput] = probe("127.0.0.1:" + std::to_string(slow->port()));
    const auto [fastStatus, fastOutput] = probe(direct);
    EXPECT_EQ(slowStatus, 0);
    EXPECT_EQ(fastStatus, 0);
    EXPECT_GE(figure(slowOutput), 300) << slowOutput; // the initiation and the response each waited 150 ms
    // Fails only when the output did not parse.
    EXPECT_GE(figure(fastOutput), 0) << fastOutput;
    EXPECT_LT(figure(fastOutput), figure(slowOutput));
    EXPECT_TRUE(serverHandshook());

    // A key the server does not know: its initiation is dropped.
    const auto [refused, failure] = probe(direct, kStrangerSeed);
    EXPECT_EQ(refused, 1);
    // 2000 ms is the limit the program applies to each attempt.
    EXPECT_EQ(failure, "ошибка: нет ответа на рукопожатие за 2000 мс\n");
}

// The listen line and the device's error report are read as two lines in either order. The report
// must carry a timestamp and the endpoint.
TEST_F(Interop, TheProgramReportsDeviceErrorsOnItsOutput) {
    // The client namespace has no route to this endpoint, so sending the initiation fails.
    const TempFile config("[Interface]\nPrivateKey = " + keyBase64(kClientSeed) +
                          "\nAddress = 10.9.0.2/32\n[Peer]\n"
                          "PublicKey = " +
                          publicBase64(kServerSeed) +
                          "\nEndpoint = 203.0.113.5:51820\nAllowedIPs = 10.9.0.0/24\nPersistentKeepalive = 25\n");
    ChildProcess burrowd(
        {"/usr/sbin/ip", "netns", "exec", namespaces->client(), BURROWD_EXE, config.path(), "127.0.0.1:0"});
    std::vector<std::string> lines;
    for (int i = 0; i < 2; ++i)
        if (auto line = burrowd.readLine(5s)) lines.push_back(*line);
    burrowd.signal(SIGINT);
    EXPECT_EQ(burrowd.wait(5s), 0);
    ASSERT_EQ(lines.size(), 2u) << burrowd.output();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "socks 127.0.0.1:0"), lines.end());
    const std::regex report(R"(ERROR: awg: \d{4}/\d\d/\d\d \d\d:\d\d:\d\d отправка на 203\.0\.113\.5:51820: .+)");
    EXPECT_TRUE(std::regex_match(lines[0], report) || std::regex_match(lines[1], report)) << lines[0] << "\n"
                                                                                          << lines[1];
    // The private key given in the configuration must appear nowhere in the program's output.
    EXPECT_EQ(burrowd.output().find(keyBase64(kClientSeed)), std::string::npos);
}

} // namespace
} // namespace burrowd::test
