#if defined(__linux__)

#include <gtest/gtest.h>

#include <netinet/in.h>

#include <cstring>
#include <optional>

#include "awg/send_batch.h"
#include "support/udp_sockets.h"

namespace burrowd::test {
namespace {

using namespace std::chrono_literals;
using asio::ip::udp;
using awg::SendBatch;

const asio::ip::address kLoopback = asio::ip::make_address("127.0.0.1");

Datagram numbered(std::size_t number, std::size_t size = 100) {
    Datagram datagram(size, static_cast<std::uint8_t>(number));
    std::memcpy(datagram.data(), &number, sizeof number);
    return datagram;
}

class SendBatchTest : public testing::Test {
protected:
    SendBatchTest() : socket(io, udp::endpoint(kLoopback, 0)) {}

    // Writes and queues one datagram; false when the batch had no room for it.
    bool queue(const Datagram &datagram, const udp::endpoint &to) {
        const auto space = batch.reserve(datagram.size());
        if (space.empty()) return false;
        std::memcpy(space.data(), datagram.data(), datagram.size());
        batch.commit(datagram.size(), to);
        return true;
    }
    void flush() {
        batch.flush(socket, [&](const udp::endpoint &to, std::error_code ec) { refusals.push_back({to, ec}); });
    }
    // Everything the capture has received, until it stays quiet for a moment.
    std::vector<Datagram> received() {
        std::vector<Datagram> all;
        while (auto next = capture.next(300ms)) all.push_back(std::move(*next));
        return all;
    }
    udp::endpoint toCapture() const { return {kLoopback, capture.port()}; }

    asio::io_context io;
    udp::socket socket;
    UdpCapture capture;
    SendBatch batch;
    std::vector<std::pair<udp::endpoint, std::error_code>> refusals;
};

TEST_F(SendBatchTest, QueuedDatagramsWaitForTheFlushAndArriveInOrder) {
    std::vector<Datagram> sent;
    for (std::size_t i = 0; i < 10; ++i) {
        sent.push_back(numbered(i, 40 + 97 * i)); // sizes differ, so each must keep its own length
        ASSERT_TRUE(queue(sent.back(), toCapture()));
    }
    EXPECT_EQ(capture.next(100ms), std::nullopt) << "nothing goes out before the flush";
    flush();
    EXPECT_TRUE(batch.empty());
    EXPECT_EQ(received(), sent);
    EXPECT_TRUE(refusals.empty());
}

TEST_F(SendBatchTest, AFullBatchAsksForAFlushAndTheRestFollowWithoutLoss) {
    // By count: the slots run out; by bytes: large datagrams fill the space first.
    for (const std::size_t size : {std::size_t{100}, std::size_t{20000}}) {
        SCOPED_TRACE("datagrams of " + std::to_string(size) + " bytes");
        const std::size_t fitting = std::min(SendBatch::kSlots, SendBatch::kCapacity / size);
        std::vector<Datagram> sent;
        std::size_t flushes = 0;
        for (std::size_t i = 0; i < 2 * fitting + 3; ++i) {
            sent.push_back(numbered(i, size));
            if (!queue(sent.back(), toCapture())) {
                EXPECT_EQ(batch.size(), fitting);
                flush();
                ++flushes;
                ASSERT_TRUE(queue(sent.back(), toCapture())) << "an emptied batch takes any datagram";
            }
        }
        flush();
        EXPECT_EQ(flushes, 2u);
        EXPECT_EQ(received(), sent);
        EXPECT_TRUE(refusals.empty());
    }
}

TEST_F(SendBatchTest, ADatagramTheSocketRefusesIsReportedAndTheOthersStillGoInOrder) {
    const Datagram first = numbered(1), refused = numbered(2), last = numbered(3);
    const udp::endpoint nowhere(kLoopback, 0); // port 0: the kernel refuses every datagram to it
    ASSERT_TRUE(queue(first, toCapture()));
    ASSERT_TRUE(queue(refused, nowhere));
    ASSERT_TRUE(queue(last, toCapture()));
    flush();
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0].first, nowhere);
    EXPECT_EQ(refusals[0].second, std::errc::invalid_argument);
    EXPECT_EQ(received(), (std::vector<Datagram>{first, last}));
}

TEST_F(SendBatchTest, ARefusalFromAnEarlierSendIsReportedOnceAndTheBatchStillGoes) {
    // With IP_RECVERR an unconnected socket keeps the port-unreachable answer and fails the next send
    // with it, as a send of its own does: that datagram is reported, the rest go.
    const int on = 1;
    ASSERT_EQ(::setsockopt(socket.native_handle(), IPPROTO_IP, IP_RECVERR, &on, sizeof on), 0);
    std::uint16_t closedPort;
    {
        UdpCapture gone;
        closedPort = gone.port();
    }
    ASSERT_TRUE(refusesDatagrams(closedPort));
    const Datagram probe = numbered(0);
    socket.send_to(asio::buffer(probe), udp::endpoint(kLoopback, closedPort));
    std::this_thread::sleep_for(50ms); // the answer comes back on loopback at once

    std::vector<Datagram> sent;
    for (std::size_t i = 1; i <= 5; ++i) {
        sent.push_back(numbered(i));
        ASSERT_TRUE(queue(sent.back(), toCapture()));
    }
    flush();
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0].second, std::errc::connection_refused);
    EXPECT_EQ(refusals[0].first, toCapture());
    EXPECT_EQ(received(), std::vector<Datagram>(sent.begin() + 1, sent.end()));
}

// Runs of one size to one endpoint go as one segmented send: every datagram still arrives on its own,
// whole and in order, however the runs break (a shorter one ends a run, a longer one or another
// endpoint starts the next). A socket that cannot segment (SO_NO_CHECK makes the kernel refuse it)
// gets the same datagrams one by one, none reported as refused.
TEST_F(SendBatchTest, DatagramsSentInRunsKeepTheirBoundariesAndOrder) {
    UdpCapture other;
    const udp::endpoint toOther(kLoopback, other.port());
    struct Queued {
        std::size_t size;
        bool toOther;
    };
    const Queued plan[] = {{500, false}, {500, false},  {500, false}, {200, false}, {500, false},
                           {500, true},  {500, false},  {700, false}, {700, false}, {8, false},
                           {8, false},   {9000, false}, {9000, false}};
    for (const bool segmentingRefused : {false, true}) {
        SCOPED_TRACE(segmentingRefused ? "the socket refuses segmenting" : "the socket segments");
        const int noCheck = segmentingRefused ? 1 : 0;
        ASSERT_EQ(::setsockopt(socket.native_handle(), SOL_SOCKET, SO_NO_CHECK, &noCheck, sizeof noCheck), 0);
        for (int flushes = 0; flushes < 2; ++flushes) { // the second after any fallback of the first
            std::vector<Datagram> sentHere, sentThere;
            for (std::size_t i = 0; i < std::size(plan); ++i) {
                const Datagram datagram = numbered(i, plan[i].size);
                (plan[i].toOther ? sentThere : sentHere).push_back(datagram);
                ASSERT_TRUE(queue(datagram, plan[i].toOther ? toOther : toCapture()));
            }
            flush();
            EXPECT_TRUE(refusals.empty());
            EXPECT_EQ(received(), sentHere);
            EXPECT_EQ(other.next(300ms), sentThere.front());
        }
    }
}

TEST_F(SendBatchTest, ClearedDatagramsAreNotSent) {
    ASSERT_TRUE(queue(numbered(1), toCapture()));
    batch.clear();
    EXPECT_TRUE(batch.empty());
    flush();
    EXPECT_EQ(capture.next(100ms), std::nullopt);
}

} // namespace
} // namespace burrowd::test

#endif
