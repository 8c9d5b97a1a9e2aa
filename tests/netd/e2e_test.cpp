// velto-netd end to end: the daemon runs in a client namespace (and a private mount namespace whose
// /etc/resolv.conf is a temporary file) with the build's burrowd; Debian's wireguard-go is the peer in
// a server namespace with TCP and UDP echoes and dnsmasq behind it. The test talks to the daemon over
// its socket, sends traffic through the tunnel, watches the outer interface, and checks that every
// end (disconnect, burrowd's death, the daemon's death and --cleanup) leaves the namespace as before.

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <grp.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "devserver_process.h"
#include "support/child_process.h"
#include "support/daemon_client.h"
#include "support/daemon_fixture.h"
#include "support/keys.h"
#include "support/namespace.h"
#include "support/netns.h"

namespace netd::test {
namespace {

using burrowd::test::ChildProcess;
using burrowd::test::NamespacePair;
using burrowd::test::tcpEchoRoundTrip;
using burrowd::test::udpRoundTrip;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char *kBeyond = "198.51.100.7"; // an address only the peer's side has
constexpr const char *kOriginalResolv = "nameserver 192.168.77.53\noptions edns0\n";

std::uint64_t sumOf(const std::string &state, const std::string &key) {
    std::uint64_t total = 0;
    std::istringstream lines(state);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(key + "=", 0) == 0) total += std::stoull(line.substr(key.size() + 1));
    return total;
}

class NetdEndToEnd : public DaemonFixture {
protected:
    void SetUp() override {
        requireTools({kTcpdump});
        if (IsSkipped() || HasFatalFailure()) return;
        startPeer("wgn", kOriginalResolv);
        if (HasFatalFailure()) return;
        burrowd::test::mustRun(
            {kIp, "-n", namespaces->server(), "addr", "add", std::string(kBeyond) + "/32", "dev", wgInterface});
        tcpEcho = std::make_unique<burrowd::test::TcpEchoAfterEndServer>(namespaces->server());
        settle();
    }

    void connectTunnel() {
        const auto answer = client->ask({{"v", 1}, {"op", "connect"}, {"config", clientConfig()}, {"id", 1}});
        ASSERT_TRUE(answer) << daemon->errors();
        ASSERT_EQ(
            *answer,
            (json{{"v", 1}, {"id", 1}, {"ok", true}, {"state", "connected"}, {"interface", "velto0"}, {"mtu", 1280}}))
            << daemon->errors();
    }

    // Nothing of ours is left.
    void expectRestored(const std::string &when) {
        EXPECT_EQ(dump(), before) << when;
        EXPECT_EQ(readFile(resolv), kOriginalResolv) << when;
        EXPECT_TRUE(!std::filesystem::exists(stateDir) || std::filesystem::is_empty(stateDir)) << when;
    }

    std::vector<std::string> leaksOfProbes();
    int listKillSwitch();

    pid_t burrowdPid() {
        std::ifstream children("/proc/" + std::to_string(daemon->pid()) + "/task/" + std::to_string(daemon->pid()) +
                               "/children");
        pid_t pid = -1;
        children >> pid;
        return pid;
    }

    std::unique_ptr<burrowd::test::TcpEchoAfterEndServer> tcpEcho;
};

TEST_F(NetdEndToEnd, TrafficGoesOnlyThroughTheTunnelAndDisconnectRestoresEverything) {
    startDaemon();
    connectTunnel();
    EXPECT_EQ(readFile(resolv), "nameserver 10.9.0.1\n");
    EXPECT_EQ(client->ask({{"v", 1}, {"op", "status"}}), (json{{"v", 1},
                                                               {"ok", true},
                                                               {"state", "connected"},
                                                               {"interface", "velto0"},
                                                               {"owner", 0},
                                                               {"kill_switch", false}}));

    const std::uint64_t rxBefore = sumOf(server->get(), "rx_bytes");
    const std::string outer = "vc" + std::to_string(::getpid());
    auto capture = std::make_unique<ChildProcess>(std::vector<std::string>{
        kIp, "netns", "exec", namespaces->client(), "/usr/bin/tcpdump", "-i", outer, "-n", "-l", "-q", "ip or ip6"});
    // tcpdump says on standard error when it listens.
    for (int i = 0; i < 100 && capture->errors().find("listening on") == std::string::npos; ++i)
        std::this_thread::sleep_for(50ms);

    std::string message;
    for (int i = 0; i < 200000; ++i) message += static_cast<char>('a' + i % 26);
    inClient([&] {
        EXPECT_EQ(udpRoundTrip("10.9.0.1", 7, "echo one"), "echo one");
        EXPECT_EQ(udpRoundTrip(kBeyond, 7, "echo two"), "echo two");
        EXPECT_TRUE(tcpEchoRoundTrip("10.9.0.1", message, 30s) == message);
        EXPECT_TRUE(tcpEchoRoundTrip(kBeyond, message, 30s) == message);
        // The name server that resolv.conf now names answers through the tunnel.
        const auto answer = udpRoundTrip(readFile(resolv).substr(11, 8), 53, dnsQuery("host.test"));
        ASSERT_TRUE(answer);
        ASSERT_GE(answer->size(), 16u);
        EXPECT_EQ(answer->substr(0, 2), "\x12\x34");
        EXPECT_EQ(answer->substr(answer->size() - 4), std::string("\x0a\x09\x07\x07", 4)) << "host.test is 10.9.7.7";
    });
    std::this_thread::sleep_for(300ms);
    capture->signal(SIGINT);
    capture->wait(5s);
    EXPECT_GT(sumOf(server->get(), "rx_bytes"), rxBefore + 2 * message.size()) << "the peer received the transfers";

    const std::string seen = capture->output();
    const std::regex tunnel(
        R"(^[0-9:.]+ IP 192\.168\.77\.(1\.[0-9]+ > 192\.168\.77\.2\.51820|2\.51820 > 192\.168\.77\.1\.[0-9]+): UDP, length [0-9]+$)");
    int packets = 0;
    std::istringstream lines(seen);
    for (std::string line; std::getline(lines, line);) {
        // The veth's own IPv6 neighbour, router and multicast-listener traffic is not the tunnel's business.
        if (line.empty() || line.find(" IP6 fe80:") != std::string::npos ||
            line.find(" IP6 :: > ") != std::string::npos)
            continue;
        ++packets;
        EXPECT_TRUE(std::regex_match(line, tunnel)) << "outside the tunnel: " << line;
    }
    EXPECT_GT(packets, 100) << seen;

    EXPECT_EQ(client->ask({{"v", 1}, {"op", "disconnect"}}), (json{{"v", 1}, {"ok", true}, {"state", "idle"}}));
    expectRestored("after disconnect");
}

// The daemon knows callers by SO_PEERCRED: nobody may look, but neither end nor replace root's tunnel.
TEST_F(NetdEndToEnd, AnotherUserMayNotEndOrReplaceTheTunnel) {
    startDaemon();
    connectTunnel();
    int answers[2];
    ASSERT_EQ(::pipe(answers), 0);
    const std::string connect = json{{"v", 1}, {"op", "connect"}, {"config", clientConfig()}}.dump();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(answers[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        DaemonClient other(socket);
        std::string all;
        for (const json &request :
             {json{{"v", 1}, {"op", "status"}}, json{{"v", 1}, {"op", "disconnect"}}, json::parse(connect)}) {
            const auto answer = other.ask(request);
            all += (answer ? answer->dump() : "none") + "\n";
        }
        ::_exit(::write(answers[1], all.data(), all.size()) == static_cast<ssize_t>(all.size()) ? 0 : 3);
    }
    ::close(answers[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string all(4096, '\0');
    const ssize_t got = ::read(answers[0], all.data(), all.size());
    ::close(answers[0]);
    all.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    std::istringstream lines(all);
    std::string status1, disconnect, replace;
    std::getline(lines, status1);
    std::getline(lines, disconnect);
    std::getline(lines, replace);
    EXPECT_EQ(json::parse(status1, nullptr, false), (json{{"v", 1},
                                                          {"ok", true},
                                                          {"state", "connected"},
                                                          {"interface", "velto0"},
                                                          {"owner", 0},
                                                          {"kill_switch", false}}));
    EXPECT_EQ(json::parse(disconnect, nullptr, false)["error"], "not_permitted") << disconnect;
    EXPECT_EQ(json::parse(replace, nullptr, false)["error"], "busy") << replace;
    inClient([&] { EXPECT_EQ(udpRoundTrip("10.9.0.1", 7, "still up"), "still up"); });
    EXPECT_EQ(client->ask({{"v", 1}, {"op", "disconnect"}}), (json{{"v", 1}, {"ok", true}, {"state", "idle"}}));
    expectRestored("after the owner's disconnect");
}

// The way a user meets it: `velto` signs in against the emulator, picks the AmneziaWG location it
// serves and connects; the daemon (in the client namespace, on a private socket) carries the traffic.
TEST_F(NetdEndToEnd, VeltoConnectThroughTheDaemonReachesTheEchoBeyondThePeer) {
    startDaemon();
    devserver_test::Devserver emulator;
    emulator.control(
        {{"action", "answer"},
         {"path", "/api/awg/config"},
         {"status", 200},
         {"body", {{"servers", json::array({{{"name", "Tunnel test · AmneziaWG"}, {"conf", clientConfig()}}})}}}});
    std::vector<std::string> command{"/usr/bin/env", "VELTO_DATA_DIR=" + folder->path() + "/data",
                                     "VELTO_NETD_SOCKET=" + socket, std::string("VELTO_CORE_LIB=") + STANDIN_LIBRARY,
                                     "VELTO_STANDIN_LOG=" + folder->path() + "/core.log"};
    for (const auto &[key, value] : emulator.settings()) command.push_back(key + "=" + value);
    // One private keychain for the whole sequence; the shell's pid becomes velto connect's.
    for (const std::string &word :
         {std::string(WITH_SECRET_SERVICE), std::string("/bin/sh"), std::string("-c"),
          std::string("printf 'velto-demo\\n' | \"$0\" login-email demo@velto.test >/dev/null && "
                      "\"$0\" select 'Tunnel test · AmneziaWG' >/dev/null && echo \"pid $$\" && exec \"$0\" connect"),
          std::string(VELTO_BINARY)})
        command.push_back(word);
    ChildProcess velto(command);

    const auto pidLine = velto.readLine(60s);
    ASSERT_TRUE(pidLine && pidLine->rfind("pid ", 0) == 0) << velto.errors();
    const pid_t veltoPid = std::stoi(pidLine->substr(4));
    std::vector<std::string> said;
    while (said.empty() || said.back().rfind("probe: ", 0) != 0) {
        const auto line = velto.readLine(30s);
        ASSERT_TRUE(line) << velto.errors() << daemon->errors();
        said.push_back(*line);
    }
    EXPECT_EQ(std::vector<std::string>(said.begin(), said.begin() + 3),
              (std::vector<std::string>{"connecting", "connected", "mode: system-wide"}));
    EXPECT_EQ(client->ask({{"v", 1}, {"op", "status"}})->value("state", ""), "connected");

    const std::uint64_t rxBefore = sumOf(server->get(), "rx_bytes");
    const std::string message(300000, 'v');
    inClient([&] { EXPECT_TRUE(tcpEchoRoundTrip(kBeyond, message, 30s) == message); });
    EXPECT_GT(sumOf(server->get(), "rx_bytes"), rxBefore + message.size()) << "the peer received the transfer";

    ASSERT_EQ(::kill(veltoPid, SIGINT), 0);
    EXPECT_EQ(velto.wait(30s), 0) << velto.errors();
    EXPECT_EQ(client->ask({{"v", 1}, {"op", "status"}}),
              (json{{"v", 1}, {"ok", true}, {"state", "idle"}, {"kill_switch", false}}));
    EXPECT_FALSE(std::filesystem::exists(folder->path() + "/core.log")) << "the proxy core was started";
    expectRestored("after velto disconnected");
}

TEST_F(NetdEndToEnd, TheClientClosingItsConnectionDisconnects) {
    startDaemon();
    connectTunnel();
    client->close();
    DaemonClient other(socket);
    bool idle = false;
    for (int i = 0; i < 100 && !idle; ++i) {
        idle = other.ask({{"v", 1}, {"op", "status"}}) ==
               json{{"v", 1}, {"ok", true}, {"state", "idle"}, {"kill_switch", false}};
        if (!idle) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(idle);
    expectRestored("after the connection closed");
}

TEST_F(NetdEndToEnd, BurrowdKilledMidTransferDropsTheTunnelAndLeavesNothing) {
    startDaemon();
    connectTunnel();
    const pid_t helper = burrowdPid();
    ASSERT_GT(helper, 0);
    std::string message(4 << 20, 'x');
    std::jthread transfer([&] { inClient([&] { tcpEchoRoundTrip("10.9.0.1", message, 10s); }); });
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(::kill(helper, SIGKILL), 0);
    const auto event = client->next(10s);
    transfer.join();
    ASSERT_TRUE(event) << daemon->errors();
    EXPECT_EQ(*event, (json{{"v", 1}, {"event", "dropped"}, {"message", "burrowd was killed by signal 9"}}));
    EXPECT_EQ(client->ask({{"v", 1}, {"op", "status"}}),
              (json{{"v", 1}, {"ok", true}, {"state", "idle"}, {"kill_switch", false}}));
    expectRestored("after burrowd's death");
}

// Both ways back after a SIGKILL: --cleanup, and the daemon's next start.
TEST_F(NetdEndToEnd, AfterTheDaemonWasKilledCleanupOrARestartLeavesNothing) {
    for (const bool restart : {false, true}) {
        const char *name = restart ? "restart" : "--cleanup";
        startDaemon();
        connectTunnel();
        ASSERT_NE(dump(), before) << name;
        daemon->signal(SIGKILL);
        daemon->wait(5s);
        daemon.reset();
        client.reset();
        if (restart) {
            startDaemon();
            EXPECT_EQ(client->ask({{"v", 1}, {"op", "status"}}),
                      (json{{"v", 1}, {"ok", true}, {"state", "idle"}, {"kill_switch", false}}))
                << name;
        } else {
            auto cleanup = netdCommand({"--cleanup", "--state-dir", stateDir});
            EXPECT_EQ(cleanup->wait(20s), 0) << cleanup->errors();
        }
        // burrowd dies with the daemon (its parent-death signal), and the TUN device with burrowd.
        bool gone = false;
        for (int i = 0; i < 100 && !gone; ++i) {
            gone = dump() == before;
            if (!gone) std::this_thread::sleep_for(50ms);
        }
        expectRestored(name);
        if (restart) {
            connectTunnel();
            inClient([&] { EXPECT_EQ(udpRoundTrip("10.9.0.1", 7, "after the restart"), "after the restart"); });
            EXPECT_EQ(client->ask({{"v", 1}, {"op", "disconnect"}}), (json{{"v", 1}, {"ok", true}, {"state", "idle"}}));
            expectRestored("after the restart's disconnect");
        }
    }
}

// Probes to the peer's side around the tunnel, and the packets of ours that they put on the outer
// interface (the veth's own IPv6 neighbour and router traffic aside).
std::vector<std::string> NetdEndToEnd::leaksOfProbes() {
    const std::string outer = "vc" + std::to_string(::getpid());
    auto capture = std::make_unique<ChildProcess>(std::vector<std::string>{kIp, "netns", "exec", namespaces->client(),
                                                                           "/usr/bin/tcpdump", "-i", outer, "-Q", "out",
                                                                           "-n", "-l", "-q", "ip or ip6"});
    for (int i = 0; i < 100 && capture->errors().find("listening on") == std::string::npos; ++i)
        std::this_thread::sleep_for(50ms);
    inClient([&] {
        udpRoundTrip(NamespacePair::kServerAddress, 7, "around the tunnel");
        // A connect of one second: a blocked SYN would otherwise be retried for minutes.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(7);
        ::inet_pton(AF_INET, NamespacePair::kServerAddress, &target.sin_addr);
        ::connect(fd, reinterpret_cast<const sockaddr *>(&target), sizeof target);
        pollfd waiting{fd, POLLOUT, 0};
        ::poll(&waiting, 1, 1000);
        ::close(fd);
    });
    std::this_thread::sleep_for(300ms);
    capture->signal(SIGINT);
    capture->wait(5s);
    std::vector<std::string> leaks;
    std::istringstream lines(capture->output());
    for (std::string line; std::getline(lines, line);) {
        // The veth's own IPv6 neighbour, router and listener traffic is not ours.
        if (!line.empty() && line.find(" IP6 fe80:") == std::string::npos &&
            line.find(" IP6 :: > ") == std::string::npos)
            leaks.push_back(line);
    }
    return leaks;
}

// The table, listed by nft inside the client namespace: its exit status says whether it exists.
int NetdEndToEnd::listKillSwitch() {
    ChildProcess nft({kIp, "netns", "exec", namespaces->client(), "/usr/sbin/nft", "list", "table", "inet", "velto"});
    return nft.wait(10s).value_or(-1);
}

TEST_F(NetdEndToEnd, TheKillSwitchLetsNothingOutAfterBurrowdsDeathUntilDisconnect) {
    if (::access("/usr/sbin/nft", X_OK) != 0) {
        if (burrowd::test::e2eRequired())
            FAIL() << "needs nft (scripts/install-deps) (CI=true: the end-to-end tests must run)";
        GTEST_SKIP() << "needs nft (scripts/install-deps)";
    }
    startDaemon();
    const auto answer = client->ask({{"v", 1},
                                     {"op", "connect"},
                                     {"config", clientConfig()},
                                     {"kill_switch", true},
                                     {"allow_lan", false},
                                     {"id", 1}});
    ASSERT_TRUE(answer) << daemon->errors();
    ASSERT_EQ(*answer,
              (json{{"v", 1}, {"id", 1}, {"ok", true}, {"state", "connected"}, {"interface", "velto0"}, {"mtu", 1280}}))
        << daemon->errors();
    inClient([&] { EXPECT_EQ(udpRoundTrip("10.9.0.1", 7, "through the tunnel"), "through the tunnel"); });

    const pid_t helper = burrowdPid();
    ASSERT_GT(helper, 0);
    ASSERT_EQ(::kill(helper, SIGKILL), 0);
    const auto event = client->next(10s);
    ASSERT_TRUE(event) << daemon->errors();
    EXPECT_EQ(*event, (json{{"v", 1}, {"event", "dropped"}, {"message", "burrowd was killed by signal 9"}}));
    EXPECT_EQ(listKillSwitch(), 0) << "the table stays after the drop";
    EXPECT_EQ(leaksOfProbes(), std::vector<std::string>{}) << "nothing leaves while the kill switch stands";

    EXPECT_EQ(client->ask({{"v", 1}, {"op", "disconnect"}}), (json{{"v", 1}, {"ok", true}, {"state", "idle"}}));
    EXPECT_NE(listKillSwitch(), 0) << "disconnect lifts it";
    expectRestored("after disconnect");
    EXPECT_FALSE(leaksOfProbes().empty()) << "without it the same probes do leave: the capture sees them";
}

// A kill switch over the daemon's SIGKILL: the next start puts it back and disconnect lifts it, or
// --cleanup lifts it.
TEST_F(NetdEndToEnd, AKillSwitchOutlivesTheDaemonUntilDisconnectOrCleanup) {
    if (::access("/usr/sbin/nft", X_OK) != 0) {
        if (burrowd::test::e2eRequired())
            FAIL() << "needs nft (scripts/install-deps) (CI=true: the end-to-end tests must run)";
        GTEST_SKIP() << "needs nft (scripts/install-deps)";
    }
    for (const bool restart : {true, false}) {
        const char *name = restart ? "restart" : "--cleanup";
        startDaemon();
        const auto answer =
            client->ask({{"v", 1}, {"op", "connect"}, {"config", clientConfig()}, {"kill_switch", true}});
        ASSERT_TRUE(answer) << daemon->errors();
        ASSERT_EQ((*answer)["ok"], true) << *answer;
        daemon->signal(SIGKILL);
        daemon->wait(5s);
        daemon.reset();
        client.reset();
        EXPECT_EQ(listKillSwitch(), 0) << name;
        if (restart) {
            startDaemon();
            EXPECT_EQ(client->ask({{"v", 1}, {"op", "status"}}), (json{{"v", 1},
                                                                       {"ok", true},
                                                                       {"state", "idle"},
                                                                       {"kill_switch", true},
                                                                       {"allow_lan", false},
                                                                       {"owner", 0}}));
            EXPECT_EQ(listKillSwitch(), 0) << "a start keeps it";
            EXPECT_EQ(leaksOfProbes(), std::vector<std::string>{}) << "nothing leaves after the restart";
            EXPECT_EQ(client->ask({{"v", 1}, {"op", "disconnect"}}), (json{{"v", 1}, {"ok", true}, {"state", "idle"}}));
        } else {
            auto cleanup = netdCommand({"--cleanup", "--state-dir", stateDir});
            EXPECT_EQ(cleanup->wait(20s), 0) << cleanup->errors();
        }
        EXPECT_NE(listKillSwitch(), 0) << name;
        bool gone = false;
        for (int i = 0; i < 100 && !gone; ++i) {
            gone = dump() == before;
            if (!gone) std::this_thread::sleep_for(50ms);
        }
        expectRestored(name);
    }
}

TEST_F(NetdEndToEnd, BurrowdRefusingTheConfigurationLeavesNothing) {
    startDaemon();
    std::string config = clientConfig();
    config.insert(config.find("[Peer]"), "Jc = many\n");
    const auto answer = client->ask({{"v", 1}, {"op", "connect"}, {"config", config}});
    ASSERT_TRUE(answer) << daemon->errors();
    EXPECT_EQ((*answer)["ok"], false);
    EXPECT_EQ((*answer)["error"], "helper");
    EXPECT_EQ((*answer)["message"].get<std::string>().rfind("ошибка: ", 0), 0u) << *answer;
    EXPECT_NE((*answer)["message"].get<std::string>().find("\"many\""), std::string::npos) << *answer;
    expectRestored("after the refusal");
}

} // namespace
} // namespace netd::test
