// velto-netd's kill switch end to end: the daemon in a client namespace whose outer link (a veth to the
// server namespace, Debian's wireguard-go behind it) also carries a default route, so that anything not
// held back would leave in the clear. tcpdump on that link sees every outgoing packet; while the kill
// switch is wanted it may see only UDP to the peer's endpoint and the link's own neighbour discovery.

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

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
using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char *kNft = "/usr/sbin/nft";
// The outer link's IPv6 addresses (the IPv4 ones are NamespacePair's), and addresses beyond it that
// only the default routes reach.
constexpr const char *kClient6 = "fd77::1";
constexpr const char *kServer6 = "fd77::2";
constexpr const char *kOutside4 = "203.0.113.9";
constexpr const char *kOutside6 = "2001:db8:ff::9";
constexpr const char *kResolver4 = "203.0.113.53";
constexpr const char *kResolver6 = "2001:db8:ff::53";

json connectRequest(bool killSwitch, bool allowLan = false, const std::string &config = DaemonFixture::clientConfig()) {
    return {{"v", 1}, {"op", "connect"}, {"config", config}, {"kill_switch", killSwitch}, {"allow_lan", allowLan}};
}

json killSwitchRequest(bool on, bool lan) {
    return {{"v", 1}, {"op", "kill_switch"}, {"kill_switch", on}, {"allow_lan", lan}};
}

const json kStatus = {{"v", 1}, {"op", "status"}};
const json kDisconnect = {{"v", 1}, {"op", "disconnect"}};

json connectedAnswer() {
    return {{"v", 1}, {"ok", true}, {"state", "connected"}, {"interface", "velto0"}, {"mtu", 1280}};
}

// An IPv4 or IPv6 socket address.
struct Target {
    sockaddr_storage storage{};
    socklen_t size = 0;
    int family = AF_UNSPEC;
    const sockaddr *address() const { return reinterpret_cast<const sockaddr *>(&storage); }
};

Target target(const std::string &address, std::uint16_t port) {
    Target t;
    if (address.find(':') == std::string::npos) {
        auto *v4 = reinterpret_cast<sockaddr_in *>(&t.storage);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        ::inet_pton(AF_INET, address.c_str(), &v4->sin_addr);
        t.size = sizeof(sockaddr_in);
        t.family = AF_INET;
    } else {
        auto *v6 = reinterpret_cast<sockaddr_in6 *>(&t.storage);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        ::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr);
        t.size = sizeof(sockaddr_in6);
        t.family = AF_INET6;
    }
    return t;
}

// A datagram's answer from the calling thread's namespace: three tries of 400 ms (the first may wait for
// a handshake).
std::optional<std::string> udpAnswer(const std::string &address, std::uint16_t port, const std::string &message) {
    const Target to = target(address, port);
    const int fd = ::socket(to.family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    std::optional<std::string> answer;
    for (int attempt = 0; attempt < 3 && !answer; ++attempt) {
        ::sendto(fd, message.data(), message.size(), 0, to.address(), to.size);
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, 400) <= 0) continue;
        char buffer[2048];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got > 0) answer = std::string(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return answer;
}

std::uint16_t checksum(const unsigned char *data, std::size_t size) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2) sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
    if (size % 2) sum += static_cast<std::uint32_t>(data[size - 1] << 8);
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    return htons(static_cast<std::uint16_t>(~sum));
}

// One kind of probe to one address, and what tcpdump -q -n prints for it when it leaves.
struct Probe {
    enum Kind { udp, tcp, icmp, dns } kind;
    std::string address;
    std::string seen;
};

std::vector<Probe> probes() {
    std::vector<Probe> all;
    for (const std::string &address : {std::string(kOutside4), std::string(NamespacePair::kServerAddress)}) {
        all.push_back({Probe::udp, address, " > " + address + ".7: UDP"});
        all.push_back({Probe::tcp, address, " > " + address + ".7: tcp"});
        all.push_back({Probe::icmp, address, " > " + address + ": ICMP echo request"});
    }
    for (const std::string &address : {std::string(kOutside6), std::string(kServer6)}) {
        all.push_back({Probe::udp, address, " > " + address + ".7: UDP"});
        all.push_back({Probe::tcp, address, " > " + address + ".7: tcp"});
        all.push_back({Probe::icmp, address, " > " + address + ": ICMP6, echo request"});
    }
    for (const std::string &address : {std::string(kResolver4), std::string(NamespacePair::kServerAddress),
                                       std::string(kResolver6), std::string(kServer6)}) {
        all.push_back({Probe::dns, address, " > " + address + ".53: UDP"});
    }
    return all;
}

// Sends each probe once from the calling thread's namespace; answers do not matter, only what leaves.
void send(const Probe &probe) {
    const std::uint16_t port = probe.kind == Probe::dns ? 53 : 7;
    const Target to = target(probe.address, port);
    switch (probe.kind) {
    case Probe::udp:
    case Probe::dns: {
        const int fd = ::socket(to.family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const std::string payload = probe.kind == Probe::dns ? dnsQuery("leak.example") : std::string("probe");
        ::sendto(fd, payload.data(), payload.size(), 0, to.address(), to.size);
        ::close(fd);
        break;
    }
    case Probe::tcp: {
        // The SYN goes out during connect(); closing a half-open socket sends nothing more.
        const int fd = ::socket(to.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::connect(fd, to.address(), to.size);
        ::close(fd);
        break;
    }
    case Probe::icmp: {
        const bool v4 = to.family == AF_INET;
        const int fd = ::socket(to.family, SOCK_RAW | SOCK_CLOEXEC, v4 ? int{IPPROTO_ICMP} : int{IPPROTO_ICMPV6});
        unsigned char echo[16] = {
            static_cast<unsigned char>(v4 ? ICMP_ECHO : ICMP6_ECHO_REQUEST), 0, 0, 0, 0x12, 0x34, 0, 1};
        // The kernel fills in ICMPv6's checksum itself.
        if (v4) {
            const std::uint16_t sum = checksum(echo, sizeof echo);
            std::memcpy(echo + 2, &sum, 2);
        }
        Target raw = to;
        if (v4)
            reinterpret_cast<sockaddr_in *>(&raw.storage)->sin_port = 0;
        else
            reinterpret_cast<sockaddr_in6 *>(&raw.storage)->sin6_port = 0;
        ::sendto(fd, echo, sizeof echo, 0, raw.address(), raw.size);
        ::close(fd);
        break;
    }
    }
}

// tcpdump on the client's outer link: outgoing IPv4 and IPv6 packets, one line each with its time.
class OuterCapture {
public:
    OuterCapture(const std::string &ns, const std::string &link) {
        process_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{DaemonFixture::kIp, "netns", "exec", ns, DaemonFixture::kTcpdump, "-i", link, "-Q",
                                     "out", "-n", "-tt", "-l", "-q", "ip or ip6"});
        for (int i = 0; i < 100 && process_->errors().find("listening on") == std::string::npos; ++i)
            std::this_thread::sleep_for(50ms);
    }
    // Keeps tcpdump's pipe from filling while a long test runs.
    void drain() { process_->output(); }
    // Every line seen, after the last packets had time to arrive; tcpdump must have lost none.
    std::vector<std::string> stop() {
        std::this_thread::sleep_for(300ms);
        process_->signal(SIGINT);
        process_->wait(10s);
        EXPECT_NE(process_->errors().find("\n0 packets dropped by kernel"), std::string::npos) << process_->errors();
        std::vector<std::string> lines;
        std::istringstream text(process_->output());
        for (std::string line; std::getline(text, line);)
            if (!line.empty()) lines.push_back(line);
        return lines;
    }

private:
    std::unique_ptr<ChildProcess> process_;
};

double timeOf(const std::string &line) { return std::strtod(line.c_str(), nullptr); }

double now() { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); }

// What may leave while the kill switch stands: the tunnel's UDP to the peer's endpoint and the link's
// own neighbour and router discovery and multicast listener reports.
bool allowed(const std::string &line) {
    static const std::regex tunnel(
        R"(^[0-9.]+ IP 192\.168\.77\.1\.[0-9]+ > 192\.168\.77\.2\.51820: UDP, length [0-9]+$)");
    if (std::regex_match(line, tunnel)) return true;
    const bool linkLocal = line.find(" IP6 fe80:") != std::string::npos || line.find(" IP6 :: > ") != std::string::npos;
    const bool discovery = line.find(" ICMP6, neighbor s") != std::string::npos ||
                           line.find(" ICMP6, neighbor a") != std::string::npos ||
                           line.find(" ICMP6, router solicitation") != std::string::npos;
    return linkLocal || discovery;
}

std::vector<std::string> leaksIn(const std::vector<std::string> &lines) {
    std::vector<std::string> leaks;
    for (const std::string &line : lines)
        if (!allowed(line)) leaks.push_back(line);
    return leaks;
}

class NetdKillSwitch : public DaemonFixture {
protected:
    void SetUp() override {
        requireTools({kTcpdump, kNft});
        if (IsSkipped() || HasFatalFailure()) return;
        namespaces = std::make_unique<NamespacePair>();
        const std::string id = std::to_string(::getpid());
        outer = "vc" + id;
        // Addresses and default routes on the outer link in the namespaces of this test only.
        burrowd::test::mustRun(
            {kIp, "-n", namespaces->client(), "addr", "add", std::string(kClient6) + "/64", "dev", outer, "nodad"});
        burrowd::test::mustRun(
            {kIp, "-n", namespaces->server(), "addr", "add", std::string(kServer6) + "/64", "dev", "vs" + id, "nodad"});
        burrowd::test::mustRun(
            {kIp, "-n", namespaces->client(), "route", "add", "default", "via", NamespacePair::kServerAddress});
        burrowd::test::mustRun({kIp, "-n", namespaces->client(), "-6", "route", "add", "default", "via", kServer6});
        startPeer("wgk", "nameserver 192.168.77.53\n");
        if (HasFatalFailure()) return;
        // burrowd behind a wrapper that waits while the release file is missing (at most 8 s): connect is
        // then held before the tunnel runs, as while connecting to a far peer.
        release = folder->write("release", "");
        heldBurrowd = folder->write("held-burrowd",
                                    "#!/bin/sh\ni=0\nwhile [ ! -e '" + release +
                                        "' ] && [ $i -lt 80 ]; do /bin/sleep 0.1; i=$((i+1)); done\n"
                                        "exec '" BURROWD_EXE "' \"$@\"\n",
                                    0755);
        settle();
    }

    void TearDown() override {
        if (held.joinable()) {
            folder->write("release", "");
            held.join();
        }
        DaemonFixture::TearDown();
    }

    void startDaemon() { DaemonFixture::startDaemon(heldBurrowd); }

    void killDaemon() {
        daemon->signal(SIGKILL);
        daemon->wait(5s);
        daemon.reset();
        client.reset();
    }

    void connectWithKillSwitch(bool allowLan = false) {
        const auto answer = client->ask(connectRequest(true, allowLan));
        ASSERT_TRUE(answer) << daemon->errors();
        ASSERT_EQ(*answer, connectedAnswer()) << daemon->errors();
    }

    // Starts a connect that burrowd's wrapper holds, and returns once the daemon waits for it.
    void startHeldConnect() {
        std::filesystem::remove(release);
        held = std::jthread([this] { heldAnswer = client->ask(connectRequest(true), 30s); });
        bool waiting = false;
        for (int i = 0; i < 100 && !waiting; ++i) {
            waiting = helperName() == "held-burrowd";
            if (!waiting) std::this_thread::sleep_for(50ms);
        }
        ASSERT_TRUE(waiting) << "the wrapper runs: " << daemon->errors();
    }

    void finishHeldConnect() {
        folder->write("release", "");
        held.join();
        ASSERT_TRUE(heldAnswer) << daemon->errors();
        EXPECT_EQ(*heldAnswer, connectedAnswer()) << daemon->errors();
    }

    pid_t helperPid() {
        std::ifstream children("/proc/" + std::to_string(daemon->pid()) + "/task/" + std::to_string(daemon->pid()) +
                               "/children");
        pid_t pid = -1;
        children >> pid;
        return pid;
    }

    std::string helperName() {
        const pid_t pid = helperPid();
        if (pid <= 0) return "";
        std::string name;
        std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/comm"), name);
        return name;
    }

    void killHelper() {
        const pid_t helper = helperPid();
        ASSERT_GT(helper, 0);
        ASSERT_EQ(::kill(helper, SIGKILL), 0);
        const auto event = client->next(10s);
        ASSERT_TRUE(event) << daemon->errors();
        EXPECT_EQ(*event, (json{{"v", 1}, {"event", "dropped"}, {"message", "burrowd was killed by signal 9"}}));
    }

    // Whether table inet velto exists in the client namespace, by nft's exit status.
    bool tableIn() {
        ChildProcess nft({kIp, "netns", "exec", namespaces->client(), kNft, "list", "table", "inet", "velto"});
        return nft.wait(10s) == 0;
    }

    // A connection to the daemon whose SO_PEERCRED names uid: made on a thread whose effective uid alone
    // is changed for the connect (the raw system call changes the calling thread's credentials only).
    std::unique_ptr<DaemonClient> clientAs(uid_t uid) {
        std::unique_ptr<DaemonClient> made;
        std::thread([&] {
            if (::syscall(SYS_setresuid, -1, uid, -1) != 0) return;
            made = std::make_unique<DaemonClient>(socket);
            ::syscall(SYS_setresuid, -1, 0, -1);
        }).join();
        return made;
    }

    void expectRestored(const std::string &when) {
        bool same = false;
        for (int i = 0; i < 100 && !same; ++i) {
            same = dump() == before;
            if (!same) std::this_thread::sleep_for(50ms);
        }
        EXPECT_EQ(dump(), before) << when;
        EXPECT_FALSE(tableIn()) << when;
        EXPECT_TRUE(!std::filesystem::exists(stateDir) || std::filesystem::is_empty(stateDir)) << when;
    }

    // Every probe sent once under a capture: what left the outer link.
    std::vector<std::string> capturedProbes() {
        OuterCapture capture(namespaces->client(), outer);
        inClient([] {
            for (const Probe &probe : probes()) send(probe);
        });
        return capture.stop();
    }

    std::string outer, release, heldBurrowd;
    std::optional<json> heldAnswer;
    std::jthread held; // joined even when an assertion ends the test first, before what it writes goes
};

// Each state the kill switch must hold in, reached from an idle daemon, probed, and left again by
// root's disconnect, which must lift the table.
TEST_F(NetdKillSwitch, NoProbeLeavesInTheClearInAnyStateWhileTheKillSwitchIsWanted) {
    struct State {
        const char *name;
        std::function<void()> enter;
        std::function<void()> leave;
        bool blocks = true;
    };
    const State states[] = {
        {"without the kill switch (the probes and the capture work)", [] {}, nullptr, false},
        {"connecting: burrowd held before its handshake", [&] { startHeldConnect(); }, [&] { finishHeldConnect(); }},
        {"connected",
         [&] {
             connectWithKillSwitch();
             inClient([] { EXPECT_EQ(udpAnswer("10.9.0.1", 7, "through the tunnel"), "through the tunnel"); });
         },
         nullptr},
        {"after burrowd's SIGKILL",
         [&] {
             connectWithKillSwitch();
             killHelper();
         },
         nullptr},
        {"after the daemon's SIGKILL",
         [&] {
             connectWithKillSwitch();
             killDaemon();
         },
         nullptr},
        {"after the daemon's SIGKILL and its restart",
         [&] {
             connectWithKillSwitch();
             killDaemon();
             startDaemon();
             EXPECT_EQ(client->ask(kStatus), (json{{"v", 1},
                                                   {"ok", true},
                                                   {"state", "idle"},
                                                   {"kill_switch", true},
                                                   {"allow_lan", false},
                                                   {"owner", 0}}));
         },
         nullptr},
        {"switching to another location",
         [&] {
             connectWithKillSwitch();
             startHeldConnect();
         },
         [&] { finishHeldConnect(); }},
        {"in error: a failed connect",
         [&] {
             std::string config = clientConfig();
             config.insert(config.find("[Peer]"), "Jc = many\n");
             const auto answer = client->ask(connectRequest(true, false, config));
             ASSERT_TRUE(answer);
             EXPECT_EQ((*answer)["error"], "helper") << *answer;
         },
         nullptr},
        {"after the owning connection closed",
         [&] {
             connectWithKillSwitch();
             client.reset();
             client = std::make_unique<DaemonClient>(socket);
             bool idle = false;
             for (int i = 0; i < 100 && !idle; ++i) {
                 idle = client->ask(kStatus).value_or(json{}).value("state", "") == "idle";
                 if (!idle) std::this_thread::sleep_for(50ms);
             }
             EXPECT_TRUE(idle);
             EXPECT_EQ(client->ask(kStatus), (json{{"v", 1},
                                                   {"ok", true},
                                                   {"state", "idle"},
                                                   {"kill_switch", true},
                                                   {"allow_lan", false},
                                                   {"owner", 0}}));
         },
         nullptr},
    };
    startDaemon();
    for (const State &state : states) {
        SCOPED_TRACE(state.name);
        state.enter();
        if (HasFatalFailure()) return;
        EXPECT_EQ(tableIn(), state.blocks);
        const auto lines = capturedProbes();
        const auto leaks = leaksIn(lines);
        if (state.blocks) {
            EXPECT_EQ(leaks, std::vector<std::string>{});
        } else {
            for (const Probe &probe : probes()) {
                const bool seen = std::any_of(leaks.begin(), leaks.end(), [&](const std::string &line) {
                    return line.find(probe.seen) != std::string::npos;
                });
                EXPECT_TRUE(seen) << "the capture sees \"" << probe.seen << "\" without the kill switch";
            }
        }
        if (state.leave) state.leave();
        if (!daemon) startDaemon();
        DaemonClient root(socket);
        EXPECT_EQ(root.ask(kDisconnect), (json{{"v", 1}, {"ok", true}, {"state", "idle"}}));
        expectRestored("after root's disconnect");
    }
}

// Connect and disconnect 50 times while a sender sends all along: nothing of it leaves in the clear
// between a connect's answer and the next disconnect, and after the last disconnect it leaves again.
TEST_F(NetdKillSwitch, FiftyCyclesWithASenderLetNothingOutWhileWantedAndAllAfterwards) {
    startDaemon();
    OuterCapture capture(namespaces->client(), outer);
    std::atomic<int> sent{0};
    // Stopped and joined however the test ends, a failed assertion included.
    std::jthread sender([&](std::stop_token stop) {
        inClient([&] {
            // Bounded: at most 40000 rounds of 5 ms, far beyond the cycles' own bounded waits.
            for (int i = 0; i < 40000 && !stop.stop_requested(); ++i) {
                for (const char *address : {kOutside4, NamespacePair::kServerAddress, kOutside6, kServer6}) {
                    const Target to = target(address, 9);
                    const int fd = ::socket(to.family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
                    ::sendto(fd, "x", 1, 0, to.address(), to.size);
                    ::close(fd);
                }
                ++sent;
                std::this_thread::sleep_for(5ms);
            }
        });
    });
    std::vector<std::pair<double, double>> wanted;
    for (int cycle = 0; cycle < 50; ++cycle) {
        const auto answer = client->ask(connectRequest(true));
        ASSERT_EQ(answer, connectedAnswer()) << "cycle " << cycle << ": " << daemon->errors();
        const double from = now();
        std::this_thread::sleep_for(30ms);
        const double to = now();
        ASSERT_EQ(client->ask(kDisconnect), (json{{"v", 1}, {"ok", true}, {"state", "idle"}})) << "cycle " << cycle;
        wanted.emplace_back(from, to);
        std::this_thread::sleep_for(30ms);
        capture.drain();
    }
    const double last = now();
    std::this_thread::sleep_for(500ms);
    sender.request_stop();
    sender.join();
    const auto lines = capture.stop();
    EXPECT_GT(sent.load(), 100);

    std::vector<std::string> leaks;
    int afterwards = 0;
    for (const std::string &line : lines) {
        const double at = timeOf(line);
        const bool whileWanted =
            std::any_of(wanted.begin(), wanted.end(), [&](const auto &w) { return at >= w.first && at <= w.second; });
        if (whileWanted && !allowed(line)) leaks.push_back(line);
        if (at > last && line.find(".9: UDP") != std::string::npos) ++afterwards;
    }
    EXPECT_EQ(leaks, std::vector<std::string>{});
    EXPECT_GT(afterwards, 0) << "after the last disconnect the sender's packets leave as before";
    EXPECT_FALSE(tableIn());
    inClient([] { EXPECT_EQ(udpAnswer(NamespacePair::kServerAddress, 7, "in the clear"), "in the clear"); });
    expectRestored("after the cycles");
}

// Allow LAN: a host on the outer link answers, a resolver there does not; the kill_switch request
// changes the running tunnel's table at once, and lifts it.
TEST_F(NetdKillSwitch, AllowLanLetsTheLanHostAnswerButNotItsResolver) {
    burrowd::test::Dnsmasq lanResolver(namespaces->server(), NamespacePair::kServerAddress,
                                       {"--local=/test/", "--host-record=lan.test,192.168.77.9"});
    startDaemon();
    const std::string query = dnsQuery("lan.test");
    const auto lanHost = [&] {
        std::optional<std::string> answer;
        inClient([&] { answer = udpAnswer(NamespacePair::kServerAddress, 7, "lan host"); });
        return answer == "lan host";
    };
    const auto lanResolverAnswers = [&] {
        std::optional<std::string> answer;
        inClient([&] { answer = udpAnswer(NamespacePair::kServerAddress, 53, query); });
        return answer.has_value() && answer->substr(0, 2) == "\x12\x34";
    };
    const auto tunnelWorks = [&] {
        std::optional<std::string> answer;
        inClient([&] { answer = udpAnswer("10.9.0.1", 7, "tunnel"); });
        return answer == "tunnel";
    };
    ASSERT_TRUE(lanHost()) << "without the kill switch";
    bool resolverUp = false;
    for (int i = 0; i < 10 && !resolverUp; ++i) resolverUp = lanResolverAnswers(); // dnsmasq starts meanwhile
    ASSERT_TRUE(resolverUp) << "without the kill switch";

    connectWithKillSwitch(true);
    const struct {
        const char *name;
        std::optional<json> request; // a kill_switch request first
        bool table, lanHost, lanResolver;
    } steps[] = {
        {"connected with allow_lan", std::nullopt, true, true, false},
        {"allow_lan turned off", killSwitchRequest(true, false), true, false, false},
        {"allow_lan turned on again", killSwitchRequest(true, true), true, true, false},
        {"the kill switch turned off", killSwitchRequest(false, false), false, true, true},
        {"the kill switch turned on again", killSwitchRequest(true, false), true, false, false},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        if (step.request) {
            json expected = {{"v", 1}, {"ok", true}, {"kill_switch", (*step.request)["kill_switch"]}};
            if (step.table) expected["allow_lan"] = (*step.request)["allow_lan"];
            EXPECT_EQ(client->ask(*step.request), expected) << daemon->errors();
        }
        EXPECT_EQ(tableIn(), step.table);
        EXPECT_EQ(lanHost(), step.lanHost);
        EXPECT_EQ(lanResolverAnswers(), step.lanResolver);
        EXPECT_TRUE(tunnelWorks()) << "the tunnel itself stays";
        EXPECT_EQ(client->ask(kStatus).value_or(json{}).value("state", ""), "connected");
    }
    EXPECT_EQ(client->ask(kDisconnect), (json{{"v", 1}, {"ok", true}, {"state", "idle"}}));
    expectRestored("after disconnect");
}

// The access rule over the socket: another uid may neither turn the kill switch off nor lift the table
// that outlived its owner's connection; the owner and root may.
TEST_F(NetdKillSwitch, AnotherUserCannotLiftTheKillSwitchButItsOwnerAndRootCan) {
    constexpr uid_t kOwner = 4242, kOther = 4343;
    startDaemon();
    auto owner = clientAs(kOwner);
    auto other = clientAs(kOther);
    ASSERT_TRUE(owner && owner->connected() && other && other->connected());
    ASSERT_EQ(owner->ask(connectRequest(true)), connectedAnswer()) << daemon->errors();

    const auto refusedToOther = [&](const char *when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(other->ask(killSwitchRequest(false, false)).value_or(json{})["error"], "not_permitted");
        EXPECT_EQ(other->ask(killSwitchRequest(true, true)).value_or(json{})["error"], "not_permitted");
        EXPECT_EQ(other->ask(kDisconnect).value_or(json{})["error"], "not_permitted");
        EXPECT_EQ(other->ask(connectRequest(false)).value_or(json{})["error"], "busy");
        EXPECT_TRUE(tableIn());
        EXPECT_EQ(leaksIn(capturedProbes()), std::vector<std::string>{});
    };
    refusedToOther("while the owner's tunnel runs");
    EXPECT_EQ(other->ask(kStatus), (json{{"v", 1},
                                         {"ok", true},
                                         {"state", "connected"},
                                         {"interface", "velto0"},
                                         {"owner", kOwner},
                                         {"kill_switch", true},
                                         {"allow_lan", false}}));

    EXPECT_EQ(client->ask(killSwitchRequest(false, false)), (json{{"v", 1}, {"ok", true}, {"kill_switch", false}}))
        << "root may";
    EXPECT_FALSE(tableIn());
    EXPECT_EQ(owner->ask(killSwitchRequest(true, false)),
              (json{{"v", 1}, {"ok", true}, {"kill_switch", true}, {"allow_lan", false}}))
        << "the owner may";
    EXPECT_TRUE(tableIn());

    owner->close();
    bool idle = false;
    for (int i = 0; i < 100 && !idle; ++i) {
        idle = other->ask(kStatus).value_or(json{}).value("state", "") == "idle";
        if (!idle) std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(idle);
    EXPECT_EQ(other->ask(kStatus), (json{{"v", 1},
                                         {"ok", true},
                                         {"state", "idle"},
                                         {"owner", kOwner},
                                         {"kill_switch", true},
                                         {"allow_lan", false}}));
    refusedToOther("after the owner's connection closed");

    owner = clientAs(kOwner);
    ASSERT_TRUE(owner && owner->connected());
    EXPECT_EQ(owner->ask(killSwitchRequest(true, true)),
              (json{{"v", 1}, {"ok", true}, {"kill_switch", true}, {"allow_lan", true}}))
        << "the owner may change the table it left";
    EXPECT_EQ(client->ask(kDisconnect), (json{{"v", 1}, {"ok", true}, {"state", "idle"}})) << "root may lift it";
    EXPECT_EQ(client->ask(kStatus), (json{{"v", 1}, {"ok", true}, {"state", "idle"}, {"kill_switch", false}}));
    expectRestored("after root's disconnect");
}

} // namespace
} // namespace netd::test
