// burrowd's TUN mode end to end: the test makes what velto-netd would (a TUN device and a UDP socket in
// a client namespace) and hands both to burrowd, running as nobody; Debian's wireguard-go is the peer
// in a server namespace with a TCP and a UDP echo behind it.

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/child_process.h"
#include "support/keys.h"
#include "support/netns.h"

namespace burrowd::test {
namespace {

using namespace std::chrono_literals;

// Seeds for the deterministic keys: each side's configuration names the other's public key derived
// from the same seed.
constexpr int kClientSeed = 1;
constexpr int kServerSeed = 2;
constexpr const char *kIp = "/usr/sbin/ip";
// Passed to setpriv as both uid and gid; the uid check expects it in all four Uid fields.
constexpr const char *kNobody = "65534";

std::string clientConfig(const std::string &extraInterface = "") {
    return "[Interface]\nPrivateKey = " + keyBase64(kClientSeed) + "\nAddress = 10.9.0.2/32\nMTU = 1420\n" +
           extraInterface + "[Peer]\nPublicKey = " + publicBase64(kServerSeed) +
           "\nEndpoint = " + NamespacePair::kServerAddress + ":51820\nAllowedIPs = 10.9.0.0/24\n";
}

// burrowd --tun as velto-netd starts it: unprivileged, the descriptors inherited, the configuration on
// standard input.
std::unique_ptr<ChildProcess> startTunMode(const std::vector<std::string> &arguments, const std::string &config,
                                           const std::vector<int> &inherit) {
    // setpriv switches to uid and gid 65534 and drops supplementary groups before burrowd runs, so
    // burrowd itself never opens the TUN device or socket; it gets them as inherited descriptors.
    std::vector<std::string> argv{"/usr/bin/setpriv",
                                  std::string("--reuid=") + kNobody,
                                  std::string("--regid=") + kNobody,
                                  "--clear-groups",
                                  BURROWD_EXE,
                                  "--tun"};
    // Arguments follow --tun; callers pass the TUN descriptor, the UDP descriptor and the
    // configuration source, "-" for standard input.
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return std::make_unique<ChildProcess>(argv, config, inherit);
}

// Sums every line that starts with key=, one per peer in a state dump: rx_bytes=100 and
// rx_bytes=20 give 120. Matching at position 0 keeps longer keys that merely contain key from
// counting.
std::uint64_t sumOf(const std::string &state, const std::string &key) {
    std::uint64_t total = 0;
    std::istringstream lines(state);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(key + "=", 0) == 0) total += std::stoull(line.substr(key.size() + 1));
    return total;
}

// The Uid: line of /proc/<pid>/status lists real, effective, saved and filesystem uid,
// tab-separated; an empty string means the process or its line was not found.
std::string processUid(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Uid:", 0) == 0) return line;
    return "";
}

// Prepares the namespaces, a TUN device and a bound UDP socket in the client namespace, without
// starting burrowd, so tests can hand over these or other descriptors.
class TunNamespaces : public testing::Test {
protected:
    void SetUp() override {
        // On CI the end-to-end tests must not be skipped silently, so a missing prerequisite fails
        // there.
        if (const auto reason = e2eUnavailable()) {
            if (e2eRequired()) FAIL() << *reason << " (CI=true: the end-to-end tests must run)";
            GTEST_SKIP() << *reason;
        }
        if (::access("/usr/bin/setpriv", X_OK) != 0) {
            if (e2eRequired()) FAIL() << "needs setpriv (util-linux)";
            GTEST_SKIP() << "needs setpriv (util-linux)";
        }
        namespaces = std::make_unique<NamespacePair>();
        // The pid in the name keeps concurrent runs from clashing over one device name.
        tunName = "tnc" + std::to_string(::getpid());
        tunFd = openTunIn(namespaces->client(), tunName);
        ASSERT_GE(tunFd, 0) << "TUN device " << tunName;
        udpFd = openSocketIn(namespaces->client(), AF_INET6, SOCK_DGRAM);
        ASSERT_GE(udpFd, 0);
        sockaddr_in6 any{};
        any.sin6_family = AF_INET6;
        // Port 0 gives an ephemeral port, so burrowd receives a socket that is already bound.
        ASSERT_EQ(::bind(udpFd, reinterpret_cast<sockaddr *>(&any), sizeof any), 0);
    }

    void TearDown() override {
        for (int fd : {tunFd, udpFd})
            if (fd >= 0) ::close(fd);
    }

    // Hands the descriptors over: burrowd's copies are then the only ones.
    void closeOurs() {
        ::close(tunFd);
        ::close(udpFd);
        // Set to -1 so TearDown does not close the numbers again after they may have been reused.
        tunFd = udpFd = -1;
    }

    std::unique_ptr<NamespacePair> namespaces;
    std::string tunName;
    int tunFd = -1;
    int udpFd = -1;
};

class TunEndToEnd : public TunNamespaces {
protected:
    void SetUp() override {
        TunNamespaces::SetUp();
        // A skip or fatal failure in the base SetUp leaves nothing to build on.
        if (IsSkipped() || HasFatalFailure()) return;
        server = std::make_unique<WireguardGoServer>(*namespaces, "wgp" + std::to_string(::getpid()));
        ASSERT_TRUE(server->start("private_key=" + keyHex(kServerSeed) + "\nlisten_port=51820\npublic_key=" +
                                  publicHex(kClientSeed) + "\nallowed_ip=10.9.0.2/32\n"))
            << server->error();
        tcpEcho = std::make_unique<TcpEchoAfterEndServer>(namespaces->server());
        udpEcho = std::make_unique<UdpEchoServer>(namespaces->server());
        // What velto-netd does with the [Interface] part, here only inside the test's namespace.
        const std::string &ns = namespaces->client();
        mustRun({kIp, "-n", ns, "addr", "add", "10.9.0.2/32", "dev", tunName});
        mustRun({kIp, "-n", ns, "link", "set", tunName, "mtu", "1420", "up"});
        mustRun({kIp, "-n", ns, "route", "add", "10.9.0.0/24", "dev", tunName});

        // The same two descriptors are both named on the command line and passed on for
        // inheritance, so the numbers burrowd reads are valid in the child.
        burrowd = startTunMode({std::to_string(tunFd), std::to_string(udpFd), "-"}, clientConfig(), {tunFd, udpFd});
        // The first output line "tun <name>" shows burrowd has taken the device; only then are our
        // copies closed.
        ASSERT_EQ(burrowd->readLine(5s), "tun " + tunName) << burrowd->output() << burrowd->errors();
        // With our copies gone, the device's lifetime and the deletion test depend on burrowd
        // alone.
        closeOurs();
        ASSERT_TRUE(tcpEcho->ready() && udpEcho->ready());
        // Our sockets from here on live in the client namespace, where the routes lead into the TUN device.
        ASSERT_TRUE(NamespacePair::enter(ns));
    }

    void TearDown() override {
        if (burrowd) {
            burrowd->signal(SIGTERM);
            // SIGTERM is expected to give exit status 0.
            EXPECT_EQ(burrowd->wait(5s), 0) << "burrowd ends cleanly on SIGTERM: " << burrowd->output();
        }
        TunNamespaces::TearDown();
    }

    std::unique_ptr<WireguardGoServer> server;
    std::unique_ptr<TcpEchoAfterEndServer> tcpEcho;
    std::unique_ptr<UdpEchoServer> udpEcho;
    std::unique_ptr<ChildProcess> burrowd;
};

TEST_F(TunEndToEnd, CarriesTcpAndUdpBeyondThePeerAsAnUnprivilegedUser) {
    // Real, effective, saved and filesystem uid must all be 65534.
    EXPECT_NE(processUid(burrowd->pid()).find("\t65534\t65534\t65534\t65534"), std::string::npos)
        << processUid(burrowd->pid());
    const auto answer = udpRoundTrip("10.9.0.1", 7, "through the tunnel");
    ASSERT_TRUE(answer) << burrowd->output();
    EXPECT_EQ(*answer, "through the tunnel");

    // Baseline before the TCP transfer, so only the bytes it adds are compared.
    const std::uint64_t received = sumOf(server->get(), "rx_bytes");
    std::string message;
    // 1<<20 iterations build a 1 MiB message cycling through 23 letters: i=0 gives 'a', i=1 'h',
    // i=4 gives 28%23=5, so 'f'.
    for (int i = 0; i < (1 << 20); ++i) message += static_cast<char>('a' + i * 7 % 23);
    const std::string back = tcpEchoRoundTrip("10.9.0.1", message, 60s);
    EXPECT_EQ(back.size(), message.size());
    EXPECT_TRUE(back == message) << "the megabyte came back intact";
    // The peer's received bytes must grow by more than the plain message, as each packet also
    // carries its tunnel overhead.
    EXPECT_GT(sumOf(server->get(), "rx_bytes"), received + message.size()) << "the peer received it sealed";
}

TEST_F(TunEndToEnd, DeletingTheTunDeviceEndsItWithAnErrorLine) {
    ASSERT_TRUE(udpRoundTrip("10.9.0.1", 7, "before"));
    // The device vanishes under burrowd while it is running, which must end it with status 1.
    mustRun({kIp, "-n", namespaces->client(), "link", "del", tunName});
    EXPECT_EQ(burrowd->wait(10s), 1);
    const std::string output = burrowd->output();
    // Only the last "ошибка: " line is checked, since earlier output may come before it.
    const std::size_t last = output.rfind("ошибка: ");
    ASSERT_NE(last, std::string::npos) << output;
    // rfind with position 0 is a starts-with test on the remaining text.
    EXPECT_EQ(output.substr(last).rfind("ошибка: TUN " + tunName + ": ", 0), 0u) << output;
    EXPECT_EQ(output.back(), '\n');
    // Reset so TearDown does not signal and wait on a process that has already exited.
    burrowd.reset();
}

TEST_F(TunNamespaces, EitherInterruptEndsItWithStatus0) {
    for (const int number : {SIGINT, SIGTERM}) {
        // Each run gets its own device: the last descriptor of the one before went with its burrowd.
        if (tunFd < 0) tunFd = openTunIn(namespaces->client(), tunName);
        if (udpFd < 0) udpFd = openSocketIn(namespaces->client(), AF_INET, SOCK_DGRAM);
        ASSERT_TRUE(tunFd >= 0 && udpFd >= 0);
        auto child = startTunMode({std::to_string(tunFd), std::to_string(udpFd), "-"}, clientConfig(), {tunFd, udpFd});
        closeOurs();
        ASSERT_EQ(child->readLine(5s), "tun " + tunName) << child->output() << child->errors();
        child->signal(number);
        // Both signals are expected to give exit status 0.
        EXPECT_EQ(child->wait(5s), 0) << strsignal(number) << ": " << child->output();
    }
}

// Each argument or descriptor velto-netd could get wrong: the exit status, and for a start failure the
// one "ошибка:" line (usage errors go to standard error instead).
TEST_F(TunNamespaces, ArgumentAndDescriptorErrors) {
    const int tcp = openSocketIn(namespaces->client(), AF_INET, SOCK_STREAM);
    const int file = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    // A /dev/net/tun descriptor on which no device was ever set up, distinct from one that is
    // closed or not TUN at all.
    const int unattached = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    ASSERT_TRUE(tcp >= 0 && file >= 0 && unattached >= 0);
    const std::string tun = std::to_string(tunFd), udp = std::to_string(udpFd);
    const std::string closed = "250";
    // Confirms descriptor 250 is not open here, so the ClosedTun and ClosedUdp cases really name a
    // closed descriptor.
    ASSERT_LT(::fcntl(250, F_GETFD), 0);
    struct Case {
        const char *name;
        std::vector<std::string> arguments;
        std::string config;
        int status;
        std::string line; // the whole standard output; empty for a usage error
    };
    // Status 2 is a usage error with empty standard output; status 1 is a start failure with
    // exactly one line.
    const Case cases[] = {
        {"NoArguments", {}, clientConfig(), 2, ""},
        {"MissingConfigArgument", {tun, udp}, clientConfig(), 2, ""},
        {"TunNotANumber", {"tun0", udp, "-"}, clientConfig(), 2, ""},
        {"TunNegative", {"-3", udp, "-"}, clientConfig(), 2, ""},
        {"UdpWithTrailingText", {tun, udp + "x", "-"}, clientConfig(), 2, ""},
        {"UnreadableConfigFile", {tun, udp, "/nonexistent/burrowd.conf"}, "", 2, ""},
        {"ClosedTun", {closed, udp, "-"}, clientConfig(), 1, "ошибка: TUN-дескриптор 250: Bad file descriptor\n"},
        {"FileAsTun",
         {std::to_string(file), udp, "-"},
         clientConfig(),
         1,
         "ошибка: дескриптор " + std::to_string(file) + " — не TUN-устройство\n"},
        {"TunWithoutDevice",
         {std::to_string(unattached), udp, "-"},
         clientConfig(),
         1,
         "ошибка: дескриптор " + std::to_string(unattached) + " — не TUN-устройство\n"},
        {"ClosedUdp", {tun, closed, "-"}, clientConfig(), 1, "ошибка: UDP-дескриптор 250: Bad file descriptor\n"},
        {"TcpSocketAsUdp",
         {tun, std::to_string(tcp), "-"},
         clientConfig(),
         1,
         "ошибка: дескриптор " + std::to_string(tcp) + " — не UDP-сокет\n"},
        {"FileAsUdp",
         {tun, std::to_string(file), "-"},
         clientConfig(),
         1,
         "ошибка: дескриптор " + std::to_string(file) + " — не UDP-сокет\n"},
        {"ConfigWithoutAddress", {tun, udp, "-"}, "", 1, "ошибка: нет Address в [Interface]\n"},
        {"DeviceRefusesTheConfig",
         {tun, udp, "-"},
         clientConfig("Jc = 999\n"),
         1,
         "ошибка: конфиг AWG: jc: не больше 128, а не 999\n"},
    };
    for (const Case &c : cases) {
        // Every case inherits the same five descriptors, so only arguments and configuration
        // differ between cases.
        auto child = startTunMode(c.arguments, c.config, {tunFd, udpFd, tcp, file, unattached});
        EXPECT_EQ(child->wait(5s), c.status) << c.name << ": " << child->output() << child->errors();
        EXPECT_EQ(child->output(), c.line) << c.name;
        // Usage errors must still explain themselves on standard error.
        if (c.status == 2) {
            EXPECT_NE(child->errors(), "") << c.name;
        }
    }
    for (int fd : {tcp, file, unattached}) ::close(fd);
}

} // namespace
} // namespace burrowd::test
