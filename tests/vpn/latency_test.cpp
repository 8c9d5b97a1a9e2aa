// Latency figures: where each location is measured, TCP connects against loopback listeners whose
// delay is real (a full accept queue drops the SYN), helper handshakes, and the rounds of the
// prober. Figures are compared only with the delays the tests inject.

#include "vpn/latency/handshake_time.h"
#include "vpn/latency/latency_bound.h"
#include "vpn/latency/latency_prober.h"
#include "vpn/latency/latency_target.h"
#include "vpn/latency/tcp_connect_time.h"

#include "complete.h"
#include "gate.h"
#include "loopback_ports.h"
#include "temp_folder.h"

#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>

namespace velto {
namespace {

using namespace std::chrono_literals;
using testing::ClosedPort;
using testing::complete;
using testing::Gate;
using testing::HeldListener;
using testing::TempFolder;
using testing::waitUntil;

// Builds a location carrying only a name and a raw outbound configuration.
Location locationWith(const char *name, Json config) {
    Location l;
    l.name = QString::fromUtf8(name);
    l.config = std::move(config);
    return l;
}

// A "proxy" outbound of the given protocol, followed by a direct freedom outbound, so that the
// freedom one must be skipped.
Location proxy(const char *name, const char *protocol, Json settings) {
    return locationWith(
        name, {{"outbounds", Json::array({{{"tag", "proxy"}, {"protocol", protocol}, {"settings", std::move(settings)}},
                                          {{"tag", "direct"}, {"protocol", "freedom"}}})}});
}

TEST(LatencyTarget, TheServerOfEachOutboundShape) {
    struct Case {
        const char *what;
        Location location;
        std::optional<LatencyTarget> expected;
    };
    // The second vnext entry exists to show that only the first one counts.
    const Json vnext = {
        {"vnext", Json::array({{{"address", "de1.example.net"}, {"port", 443}}, {{"address", "other"}, {"port", 1}}})}};
    const Json servers = {{"servers", Json::array({{{"address", "203.0.113.9"}, {"port", 8443}, {"password", "x"}}})}};
    // vnext and servers lists both give their first entry. An address directly on the settings
    // also counts, with the port given as a string. Ports 0 and 70000 give no target. A socks
    // outbound is not a server. AmneziaWG gives a handshake target carrying the whole
    // configuration.
    const std::vector<Case> cases = {
        {"vless", proxy("a", "vless", vnext), TcpTarget{"de1.example.net", 443}},
        {"vmess", proxy("a", "vmess", vnext), TcpTarget{"de1.example.net", 443}},
        {"trojan", proxy("a", "trojan", servers), TcpTarget{"203.0.113.9", 8443}},
        {"shadowsocks", proxy("a", "shadowsocks", servers), TcpTarget{"203.0.113.9", 8443}},
        {"address on the settings", proxy("a", "vless", {{"address", "nl.example.net"}, {"port", "2053"}}),
         TcpTarget{"nl.example.net", 2053}},
        {"port out of range", proxy("a", "trojan", {{"servers", Json::array({{{"address", "h"}, {"port", 70000}}})}}),
         std::nullopt},
        {"port zero", proxy("a", "trojan", {{"servers", Json::array({{{"address", "h"}, {"port", 0}}})}}),
         std::nullopt},
        {"no address", proxy("a", "vless", {{"vnext", Json::array({{{"port", 443}}})}}), std::nullopt},
        {"only direct", locationWith("a", {{"outbounds", Json::array({{{"protocol", "freedom"}}})}}), std::nullopt},
        {"the tunnel helper's socks outbound is no server",
         locationWith("a", {{"outbounds", Json::array({{{"protocol", "socks"}, {"settings", servers}}})}}),
         std::nullopt},
        {"AmneziaWG", awgLocation("[Interface]\nPrivateKey = k\n[Peer]\nEndpoint = 203.0.113.7:51820\n", "AWG"),
         HandshakeTarget{"[Interface]\nPrivateKey = k\n[Peer]\nEndpoint = 203.0.113.7:51820\n"}},
    };
    for (const Case &c : cases) EXPECT_EQ(latencyTargetOf(c.location), c.expected) << c.what;
}

TEST(LatencyTarget, TheFirstProxyOutboundCounts) {
    const Location l = locationWith(
        "a", {{"outbounds",
               Json::array({{{"protocol", "freedom"}},
                            {{"protocol", "vless"},
                             {"settings", {{"vnext", Json::array({{{"address", "first"}, {"port", 1}}})}}}},
                            {{"protocol", "trojan"},
                             {"settings", {{"servers", Json::array({{{"address", "second"}, {"port", 2}}})}}}}})}});
    // The freedom outbound is skipped, and of the two proxies the first wins.
    EXPECT_EQ(latencyTargetOf(l), LatencyTarget(TcpTarget{"first", 1}));
}

const QString kLoopback = QStringLiteral("127.0.0.1");

TEST(TcpConnectTime, AHeldListenerTakesLongerThanItWasHeld) {
    HeldListener open;
    open.release();
    // A held listener delays connects until it is released; per this file's header, its full
    // accept queue drops the SYN.
    HeldListener held;
    // A timer releases it after 300 ms, so the slow figure cannot be below 300.
    QTimer::singleShot(300, [&held] { held.release(); });
    const auto fast = complete(tcpConnectTime(kLoopback, open.port(), kLatencyBound));
    const auto slow = complete(tcpConnectTime(kLoopback, held.port(), kLatencyBound));
    ASSERT_TRUE(fast);
    ASSERT_TRUE(slow);
    EXPECT_GE(*slow, 300);
    EXPECT_LT(*fast, *slow);
}

TEST(TcpConnectTime, ARefusedConnectionIsAFailure) {
    ClosedPort closed;
    EXPECT_EQ(complete(tcpConnectTime(kLoopback, closed.port(), kLatencyBound)), std::nullopt);
}

TEST(TcpConnectTime, NoConnectionWithinTheBoundIsAFailure) {
    HeldListener never;
    // The listener is never released, so the connect must give up within kLatencyBound and give no
    // figure.
    EXPECT_EQ(complete(tcpConnectTime(kLoopback, never.port(), kLatencyBound)), std::nullopt);
}

class HandshakeTime : public ::testing::Test {
protected:
    // A stand-in for the helper: a shell script with this body.
    QString helper(const std::string &body) {
        // The file is readable and executable only by its owner.
        folder.put(QStringLiteral("helper"), "#!/bin/sh\n" + body);
        QFile::setPermissions(folder.file(QStringLiteral("helper")), QFile::ReadOwner | QFile::ExeOwner);
        return folder.file(QStringLiteral("helper"));
    }
    TempFolder folder;
};

TEST_F(HandshakeTime, TheHelperGetsTheConfigurationOnStandardInputAndItsFigureCounts) {
    // Answers only when asked for a probe with the configuration on standard input.
    const QString path = helper("[ \"$1 $2\" = \"--handshake-probe -\" ] || exit 2\n"
                                "read first; [ \"$first\" = \"[Interface]\" ] || exit 3\necho 'handshake 42 ms'\n");
    EXPECT_EQ(complete(handshakeTime(path, "[Interface]\nPrivateKey = k\n", kLatencyBound)), 42);
}

TEST_F(HandshakeTime, FailuresGiveNoFigure) {
    struct Case {
        const char *what;
        std::string body;
    };
    // A figure printed before a failing exit status is still no figure. The path after the loop
    // has no file at all.
    for (const Case &c : {Case{"a failure line", "echo 'ошибка: нет ответа на рукопожатие за 2000 мс'; exit 1\n"},
                          Case{"a figure with a failing status", "echo 'handshake 5 ms'; exit 1\n"},
                          Case{"no figure", "echo 'socks 127.0.0.1:10900'\n"}}) {
        EXPECT_EQ(complete(handshakeTime(helper(c.body), "[Interface]\n", kLatencyBound)), std::nullopt) << c.what;
    }
    EXPECT_EQ(complete(handshakeTime(folder.file(QStringLiteral("missing")), "", kLatencyBound)), std::nullopt);
}

TEST_F(HandshakeTime, AHelperSilentPastTheBoundIsKilledAndGivesNoFigure) {
    const QString marker = folder.file(QStringLiteral("still-running"));
    // The script would print a figure after 4 s, but the bound ends the wait first.
    const QString path = helper("sleep 4\ntouch '" + marker.toStdString() + "'\necho 'handshake 1 ms'\n");
    EXPECT_EQ(complete(handshakeTime(path, "", kLatencyBound)), std::nullopt);
    // Had it lived, it would have left the marker after 4 s.
    EXPECT_FALSE(waitUntil([&] { return QFile::exists(marker); }, 3000)) << "the helper outlived its bound";
}

TEST(HandshakeFigure, ReadsOnlyTheAnswerLine) {
    EXPECT_EQ(handshakeFigure("handshake 17 ms\n"), 17);
    // The figure line is found after other output lines.
    EXPECT_EQ(handshakeFigure("ERROR: awg: x\nhandshake 3 ms\n"), 3);
    // A line with no number gives nothing.
    EXPECT_EQ(handshakeFigure("handshake ms\n"), std::nullopt);
    EXPECT_EQ(handshakeFigure("ошибка: нет Address в [Interface]\n"), std::nullopt);
}

// A measurer that holds every measurement until the test lets it go, counting how many wait at once.
struct GatedMeasure {
    int running = 0;
    int most = 0;
    int started = 0;
    std::map<QString, Gate *> gates;
    std::vector<std::unique_ptr<Gate>> owned;

    LatencyProber::Measure measure() {
        return [this](LatencyTarget target) { return run(std::get<TcpTarget>(target)); };
    }
    // Port 1 gives a failure. Any other port becomes the figure itself, so s7 on port 107 yields
    // 107.
    Task<LatencyFigure> run(TcpTarget target) {
        ++started;
        most = std::max(most, ++running);
        owned.push_back(std::make_unique<Gate>());
        Gate *gate = owned.back().get();
        gates[target.host] = gate;
        co_await gate->wait();
        --running;
        if (target.port == 1) co_return std::nullopt;
        co_return int(target.port);
    }
};

// Names and hosts are s0 to s(count-1), with trojan on port 100 + i.
std::vector<Location> servers(int count) {
    std::vector<Location> list;
    for (int i = 0; i < count; ++i) {
        const std::string host = "s" + std::to_string(i);
        list.push_back(
            proxy(host.c_str(), "trojan", {{"servers", Json::array({{{"address", host}, {"port", 100 + i}}})}}));
    }
    return list;
}

TEST(LatencyProber, AtMostEightAtOnceAndEveryFigureKept) {
    GatedMeasure gated;
    LatencyProber prober(gated.measure(), [] { return true; });
    std::vector<Location> list = servers(11);
    list.push_back(locationWith("no server", {{"outbounds", Json::array({{{"protocol", "freedom"}}})}}));
    // Eight are already running when measure returns: the limit is reached before the first await.
    auto round = prober.measure(list);
    EXPECT_TRUE(prober.measuring());
    EXPECT_EQ(gated.running, 8);
    // Let them go one by one: each ending makes room for exactly one more.
    for (int i = 0; i < 11; ++i) {
        ASSERT_TRUE(waitUntil([&] { return gated.gates.count(QStringLiteral("s%1").arg(i)) > 0; }));
        gated.gates[QStringLiteral("s%1").arg(i)]->open();
        ASSERT_TRUE(waitUntil([&] { return prober.figures().count(QStringLiteral("s%1").arg(i)) > 0; }));
    }
    complete(round);
    EXPECT_EQ(gated.most, 8);
    EXPECT_EQ(gated.started, 11);
    EXPECT_FALSE(prober.measuring());
    EXPECT_EQ(prober.figures().size(), 11u);
    EXPECT_EQ(prober.figures().at(QStringLiteral("s7")), 107);
    // The location without a server is never measured and gets no entry, not even a failure.
    EXPECT_EQ(prober.figures().count(QStringLiteral("no server")), 0u);
}

TEST(LatencyProber, NothingIsMeasuredWhileNotAllowed) {
    GatedMeasure gated;
    bool allowed = false;
    LatencyProber prober(gated.measure(), [&] { return allowed; });
    // Nothing starts while not allowed, so the round completes at once.
    complete(prober.measure(servers(3)));
    EXPECT_EQ(gated.started, 0);
    EXPECT_TRUE(prober.figures().empty());
}

TEST(LatencyProber, FiguresThatComeBackAfterConnectingAreDroppedAndNoMoreStart) {
    GatedMeasure gated;
    bool allowed = true;
    LatencyProber prober(gated.measure(), [&] { return allowed; });
    // Ten servers, of which eight start at once.
    auto round = prober.measure(servers(10));
    ASSERT_EQ(gated.started, 8);
    gated.gates[QStringLiteral("s0")]->open();
    ASSERT_TRUE(waitUntil([&] { return prober.figures().size() == 1; }));
    allowed = false; // the tunnel is coming up
    for (auto &[host, gate] : gated.gates)
        if (!gate->isOpen()) gate->open();
    complete(round);
    // Opening s0 made room for s8. After allowed turned false, no further measurement started, and
    // the figures that came back later were dropped.
    EXPECT_EQ(gated.started, 9) << "one started when s0 made room, none after";
    EXPECT_EQ(prober.figures().size(), 1u);
}

TEST(FastestLocation, TheLowestFigureAndNeverAFailure) {
    const std::vector<Location> list = servers(4);
    // No figures, or only failures, give no location.
    EXPECT_EQ(fastestLocation(list, {}), std::nullopt);
    EXPECT_EQ(fastestLocation(list, {{"s0", std::nullopt}}), std::nullopt);
    // s2 and s3 tie at 40, and s2 wins, being earlier in the list.
    EXPECT_EQ(fastestLocation(list, {{"s0", std::nullopt}, {"s1", 90}, {"s2", 40}, {"s3", 40}})->name,
              QStringLiteral("s2"));
    // A figure for a name not in the list is ignored, even though it is the lowest.
    EXPECT_EQ(fastestLocation(list, {{"gone", 1}, {"s3", 300}})->name, QStringLiteral("s3"));
}

} // namespace
} // namespace velto
