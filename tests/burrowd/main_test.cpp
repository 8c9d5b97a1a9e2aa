// The burrowd program as the app runs it: arguments, output lines, exit statuses.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "support/child_process.h"
#include "support/config_files.h"
#include "support/keys.h"
#include "support/socks_client.h"
#include "support/start_failures.h"
#include "support/udp_sockets.h"

namespace burrowd::test {
namespace {

using namespace std::chrono_literals;

// burrowd with configuration file on a fresh port, run through the given command (prlimit, say):
// the address it listens on, or its failure.
ListenAttempt startOnFreshPort(std::optional<ChildProcess> &child, const std::string &file,
                               const std::vector<std::string> &through = {}) {
    return listenOnFreshPort([&](const std::string &address) -> std::optional<std::string> {
        std::vector<std::string> argv = through;
        argv.insert(argv.end(), {BURROWD_EXE, file, address});
        child.emplace(argv);
        const auto line = child->readLine(5s);
        if (line == "socks " + address) return std::nullopt;
        return line.value_or("no line in 5 s");
    });
}

TEST(BurrowdProgram, MissingOrUnreadableConfigurationExitsWith2) {
    for (const std::vector<std::string> &arguments : unreadableConfigurations(std::filesystem::temp_directory_path())) {
        std::vector<std::string> argv{BURROWD_EXE};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        ChildProcess child(argv);
        EXPECT_EQ(child.wait(5s), 2) << argv.back();
        EXPECT_EQ(child.output(), "") << argv.back();
        EXPECT_NE(child.errors(), "") << argv.back();
    }
}

TEST(BurrowdProgram, StartFailurePrintsOneErrorLineAndExitsWith1) {
    UdpCapture peer;
    const TempFile holderFile(exampleConfig(peer.port()));
    std::optional<ChildProcess> holder;
    const ListenAttempt held = startOnFreshPort(holder, holderFile.path());
    ASSERT_FALSE(held.failure) << *held.failure;
    const std::string &busy = held.address;
    for (const StartFailure &c : startFailures(peer.port(), busy, "Address already in use")) {
        TempFile file(c.config);
        ChildProcess child({BURROWD_EXE, file.path(), busy});
        EXPECT_EQ(child.wait(5s), 1) << c.line;
        EXPECT_EQ(child.output(), c.line + "\n");
    }
}

TEST(BurrowdProgram, RunsUntilInterruptedAndExitsWith0) {
    UdpCapture peer;
    TempFile file(exampleConfig(peer.port(), "", "PresharedKey = " + keyBase64(3) + "\n"));
    for (int signalNumber : {SIGINT, SIGTERM}) {
        ChildProcess child({BURROWD_EXE, file.path(), "127.0.0.1:0"});
        ASSERT_EQ(child.readLine(5s), "socks 127.0.0.1:0") << "echoed as given, not as bound";
        child.signal(signalNumber);
        EXPECT_EQ(child.wait(5s), 0);
        const std::string output = child.output();
        EXPECT_EQ(output, "socks 127.0.0.1:0\n");
        for (const std::string &secret : {keyBase64(1), keyHex(1), keyBase64(3), keyHex(3)})
            EXPECT_EQ(output.find(secret), std::string::npos);
    }
}

TEST(BurrowdProgram, AnInterruptWithClientsMidRequestStillExitsWith0) {
    UdpCapture peer; // never answers, so the CONNECT below waits for its dial
    TempFile file(exampleConfig(peer.port()));
    std::optional<ChildProcess> started;
    const ListenAttempt listening = startOnFreshPort(started, file.path());
    ASSERT_FALSE(listening.failure) << *listening.failure;
    ChildProcess &child = *started;
    const std::uint16_t port = listening.port;
    SocksClient dialling(port);
    ASSERT_TRUE(dialling.send(Bytes{5, 1, 0, 5, 1, 0, 1, 10, 9, 0, 1, 0, 7}));
    ASSERT_EQ(dialling.receive(2), Bytes({5, 0}));
    SocksClient associated(port);
    const auto reply = associated.request(3, ipv4Address("0.0.0.0", 0));
    ASSERT_TRUE(reply);
    // Greeted, so the server is surely reading its request when the interrupt comes.
    SocksClient negotiating(port);
    ASSERT_TRUE(negotiating.send(Bytes{5, 1, 0}));
    ASSERT_EQ(negotiating.receive(2), Bytes({5, 0}));
    ASSERT_TRUE(negotiating.send(Bytes{5, 1}));
    child.signal(SIGINT);
    EXPECT_EQ(child.wait(5s), 0) << child.errors();
    EXPECT_EQ(child.errors(), "");
}

// A desktop session starts programs at a soft limit of 1024 descriptors: burrowd lifts it to the hard
// limit, and says so only on standard error and only when asked to.
TEST(BurrowdProgram, LiftsTheDescriptorSoftLimitToTheHardLimit) {
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit desktop = saved;
    desktop.rlim_cur = std::min<rlim_t>(1024, saved.rlim_max);
    UdpCapture peer;
    TempFile file(exampleConfig(peer.port()));
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &desktop), 0);
    ChildProcess child({"/usr/bin/env", "BURROWD_DEBUG=1", BURROWD_EXE, file.path(), "127.0.0.1:0"});
    setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_EQ(child.readLine(5s), "socks 127.0.0.1:0");

    std::ifstream limits("/proc/" + std::to_string(child.pid()) + "/limits");
    std::string line;
    while (std::getline(limits, line) && line.rfind("Max open files", 0) != 0) {}
    std::istringstream fields(line.substr(std::string("Max open files").size()));
    std::uint64_t soft = 0, hard = 0;
    fields >> soft >> hard;
    EXPECT_EQ(hard, saved.rlim_max) << line;
    EXPECT_EQ(soft, hard) << line;

    child.signal(SIGINT);
    EXPECT_EQ(child.wait(5s), 0);
    EXPECT_EQ(child.output(), "socks 127.0.0.1:0\n");
    EXPECT_EQ(child.errors(), "burrowd: descriptor limit " + std::to_string(saved.rlim_max) + "\n");
}

// Out of descriptors, burrowd keeps its clients waiting in the listen queue rather than stop serving,
// and says so on standard output, which the app keeps for the diagnostics report.
TEST(BurrowdProgram, SaysWhenItRunsOutOfDescriptorsAndServesAgainOnceSomeAreFree) {
    UdpCapture peer;
    TempFile file(exampleConfig(peer.port()));
    std::optional<ChildProcess> started;
    const ListenAttempt listening = startOnFreshPort(started, file.path(), {"/usr/bin/prlimit", "--nofile=48:48"});
    ASSERT_FALSE(listening.failure) << *listening.failure;
    ChildProcess &child = *started;
    // Each greeted client holds a descriptor in burrowd while it waits for the request.
    std::vector<std::unique_ptr<SocksClient>> clients;
    std::optional<std::string> said;
    for (int i = 0; i < 64 && !said; ++i) {
        clients.push_back(std::make_unique<SocksClient>(listening.port));
        ASSERT_TRUE(clients.back()->send(Bytes{5, 1, 0}));
        said = child.readLine(100ms);
    }
    ASSERT_TRUE(said) << "no word of the failed accepts";
    EXPECT_EQ(said->rfind("accept failed: Too many open files (", 0), 0u) << *said;
    EXPECT_NE(said->find("so far); retrying"), std::string::npos) << *said;

    clients.clear();
    SocksClient later(listening.port);
    ASSERT_TRUE(later.send(Bytes{5, 1, 0}));
    EXPECT_EQ(later.receive(2, 5s), Bytes({5, 0})) << "the server did not take clients again";
    child.signal(SIGINT);
    EXPECT_EQ(child.wait(5s), 0);
}

TEST(BurrowdProgram, DefaultListenAddress) {
    UdpCapture peer;
    TempFile file(exampleConfig(peer.port()));
    ChildProcess child({BURROWD_EXE, file.path()});
    const auto line = child.readLine(5s);
    ASSERT_TRUE(line);
    // Another burrowd on this machine may hold the default port; either way the line names it.
    EXPECT_TRUE(*line == "socks 127.0.0.1:10900" || line->rfind("ошибка: socks 127.0.0.1:10900: ", 0) == 0) << *line;
    child.signal(SIGINT);
    EXPECT_TRUE(child.wait(5s).has_value());
}

} // namespace
} // namespace burrowd::test
