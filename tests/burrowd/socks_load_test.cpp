// Thousands of relays held at once through the SOCKS server, in a process that starts at a desktop
// session's soft descriptor limit (1024) and lifts it the way burrowd's entry does.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <thread>

#include "platform/descriptor_limit.h"
#include "socks/socks_server.h"
#include "support/on_loop.h"
#include "support/process_counts.h"
#include "support/socks_client.h"
#include "support/stack_pair.h"

namespace burrowd::socks {
namespace {

using namespace std::chrono_literals;
using test::Bytes;

constexpr std::size_t kRelays = 3000;

class SocksLoad : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved_), 0);
        rlimit desktop = saved_;
        desktop.rlim_cur = std::min<rlim_t>(1024, saved_.rlim_max);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &desktop), 0);
    }
    void TearDown() override { setrlimit(RLIMIT_NOFILE, &saved_); }

    rlimit saved_{};
};

// Every relay echoes while all are open, idle relays hold no relay buffer, and once the clients have
// gone the process is back at its descriptors and stack connections from before, TIME-WAIT included.
TEST_F(SocksLoad, ThousandsOfRelaysEchoAndLeaveNothingBehind) {
    const auto limit = raiseDescriptorLimit();
    ASSERT_TRUE(limit);
    // Two descriptors a relay in this process: the test's client and the server's side of it.
    if (*limit < 2 * kRelays + 256) {
        const std::string why = "the hard descriptor limit " + std::to_string(*limit) + " is too low for the load";
        if (std::getenv("CI")) FAIL() << why;
        GTEST_SKIP() << why;
    }
    test::StackPair pair;
    std::shared_ptr<SocksServer> server;
    onLoop(pair.io(), [&] {
        auto made = SocksServer::newSocksServer(pair.io(), "127.0.0.1:0", pair.nearNet());
        ASSERT_TRUE(made) << made.error().text;
        server = *made;
        server->serve();
    });
    ASSERT_TRUE(server);
    const std::uint16_t port = server->localEndpoint().port();
    const auto descriptors = test::openDescriptors();
    const auto connections = test::stackConnections(pair.io());
    const auto waiting = test::waitingConnections(pair.io());
    // The stacks find connections through an index that must follow every change to their lists.
    const auto indexInStep = [&] {
        return test::indexedConnections(pair.io()) ==
               test::stackConnections(pair.io()) + test::waitingConnections(pair.io());
    };
    EXPECT_TRUE(indexInStep());

    const Bytes echo = test::ipv4Address("10.8.0.2", 8);
    std::vector<std::unique_ptr<test::SocksClient>> clients;
    for (std::size_t i = 0; i < kRelays; ++i) {
        auto client = std::make_unique<test::SocksClient>(port);
        ASSERT_TRUE(client->connected()) << i;
        ASSERT_EQ(client->request(1, echo), test::plainReply(0)) << "relay " << i;
        clients.push_back(std::move(client));
    }
    for (std::size_t i = 0; i < kRelays; ++i) {
        const std::string message = "relay " + std::to_string(i) + std::string(26, '.');
        ASSERT_TRUE(clients[i]->send(message.substr(0, 32)));
        const auto answer = clients[i]->receive(32);
        ASSERT_TRUE(answer) << "relay " << i;
        EXPECT_EQ(std::string(answer->begin(), answer->end()), message.substr(0, 32));
    }
    const auto settle = [](auto done) {
        for (int i = 0; i < 300 && !done(); ++i) std::this_thread::sleep_for(100ms);
        return done();
    };
    const auto lent = [&] {
        return onLoop(pair.io(), [&] { return server->relayBuffers().allocated() - server->relayBuffers().idle(); });
    };
    // The last echo's buffer goes back once its write has completed on the loop.
    EXPECT_TRUE(settle([&] { return lent() == 0; })) << "idle relays hold " << lent() << " relay buffers";
    EXPECT_TRUE(indexInStep()) << test::indexedConnections(pair.io()) << " indexed";
    EXPECT_EQ(server->acceptFailures(), 0u);

    clients.clear();
    EXPECT_TRUE(settle([&] { return test::openDescriptors() <= descriptors; }))
        << test::openDescriptors() << " descriptors open, " << descriptors << " before";
    EXPECT_TRUE(settle([&] { return test::stackConnections(pair.io()) <= connections; }))
        << test::stackConnections(pair.io()) << " stack connections, " << connections << " before";
    EXPECT_TRUE(settle([&] { return onLoop(pair.io(), [&] { return server->memoryReturn().trims() > 0; }); }))
        << "the burst of closes gave no memory back";
    // TIME-WAIT lasts 10 s; then the stacks let the closed connections go.
    EXPECT_TRUE(settle([&] { return test::waitingConnections(pair.io()) <= waiting; }))
        << test::waitingConnections(pair.io()) << " connections in TIME-WAIT, " << waiting << " before";
    EXPECT_TRUE(indexInStep()) << test::indexedConnections(pair.io()) << " indexed";

    onLoop(pair.io(), [&] { server->close(); });
}

} // namespace
} // namespace burrowd::socks
