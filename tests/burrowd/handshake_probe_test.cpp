// The handshake probe: the time of one handshake with the configuration's peer, bounded, without a
// tunnel. Delays are made by a relay in user space; figures are compared only against them.

#include <gtest/gtest.h>

#include "handshake_probe.h"
#include "support/child_process.h"
#include "support/config_files.h"
#include "support/keys.h"
#include "support/loop_thread.h"
#include "support/test_device.h"
#include "support/udp_sockets.h"

#include <regex>

namespace burrowd::test {
namespace {

using namespace std::chrono_literals;

// Our side (key seed `seed`) of a tunnel to the peer below (seed 2), which knows only seed 1.
std::string probeConfig(std::uint16_t port, int seed = 1) {
    return "[Interface]\nPrivateKey = " + keyBase64(seed) +
           "\nAddress = 10.8.0.2/32\n[Peer]\nPublicKey = " + publicBase64(2) +
           "\nEndpoint = 127.0.0.1:" + std::to_string(port) + "\nAllowedIPs = 0.0.0.0/0\n";
}

class HandshakeProbe : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer.device().configure(peer.interfaceLines() + "public_key=" + publicHex(1) +
                                            "\nallowed_ip=10.8.0.2/32\n"));
        ASSERT_TRUE(peer.device().up());
    }
    LoopThread loop;
    TestDevice peer{loop.io(), 2};
};

TEST_F(HandshakeProbe, FigureGrowsWithTheDelayOnThePath) {
    UdpRelay direct(peer.port());
    UdpRelay slow(peer.port(), 150ms);
    // The slow one first: a peer refuses a second initiation from one key within a few milliseconds.
    const auto delayed = probeHandshake(probeConfig(slow.port()), 2000ms);
    const auto fast = probeHandshake(probeConfig(direct.port()), 2000ms);
    ASSERT_TRUE(fast) << fast.error().text;
    ASSERT_TRUE(delayed) << delayed.error().text;
    // The initiation and the response each waited 150 ms.
    EXPECT_GE(*delayed, 300ms);
    EXPECT_LT(*fast, *delayed);
}

TEST_F(HandshakeProbe, NoAnswerWithinTheLimitIsAFailure) {
    UdpRelay slow(peer.port(), 200ms);
    const auto took = probeHandshake(probeConfig(slow.port()), 300ms);
    ASSERT_FALSE(took);
    EXPECT_EQ(took.error().text, "нет ответа на рукопожатие за 300 мс");
}

TEST_F(HandshakeProbe, APeerThatDoesNotKnowUsNeverAnswers) {
    // Seed 3 is nobody the peer knows: it drops the initiation.
    EXPECT_FALSE(probeHandshake(probeConfig(peer.port(), 3), 500ms));
}

TEST_F(HandshakeProbe, AnUnusableConfigurationFailsBeforeSendingAnything) {
    UdpRelay relay(peer.port());
    const auto took = probeHandshake("[Interface]\nPrivateKey = " + keyBase64(1) + "\n", 500ms);
    ASSERT_FALSE(took);
    EXPECT_EQ(took.error().text, "нет Address в [Interface]");
    EXPECT_TRUE(relay.recorded().empty());
}

// The program as the app runs it: the configuration on standard input, one line on standard output.
TEST_F(HandshakeProbe, TheProgramPrintsOneLine) {
    ChildProcess probe({BURROWD_EXE, "--handshake-probe", "-"}, probeConfig(peer.port()));
    EXPECT_EQ(probe.wait(5s), 0) << probe.errors();
    EXPECT_TRUE(std::regex_match(probe.output(), std::regex("handshake \\d+ ms\n"))) << probe.output();
}

TEST_F(HandshakeProbe, TheProgramReportsFailures) {
    ChildProcess unusable({BURROWD_EXE, "--handshake-probe", "-"}, std::string("[Peer]\n"));
    EXPECT_EQ(unusable.wait(5s), 1);
    EXPECT_EQ(unusable.output(), "ошибка: нет Address в [Interface]\n");
    ChildProcess missing({BURROWD_EXE, "--handshake-probe", "/nonexistent/awg.conf"});
    EXPECT_EQ(missing.wait(5s), 2);
    EXPECT_EQ(missing.output(), "");
}

} // namespace
} // namespace burrowd::test
