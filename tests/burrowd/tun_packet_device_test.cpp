// The TUN packet device over a stand-in: a SOCK_SEQPACKET socket pair keeps packet boundaries as a TUN
// descriptor does, and its far end plays the kernel's side.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "tun/tun_packet_device.h"

namespace burrowd::test {
namespace {

using namespace std::chrono_literals;
using tun::TunPacketDevice;

// Builds a packet whose first two bytes carry the number big-endian and whose other bytes all
// equal number*7 cut to a byte. For number 300 and size 100, the bytes are 0x01, 0x2c and then 98
// bytes of 2100 mod 256 = 52. The size must be at least 2.
std::vector<std::uint8_t> numbered(int number, std::size_t size = 100) {
    std::vector<std::uint8_t> packet(size, static_cast<std::uint8_t>(number * 7));
    packet[0] = static_cast<std::uint8_t>(number >> 8);
    packet[1] = static_cast<std::uint8_t>(number);
    return packet;
}

// Reverses numbered: bytes 0x01 and 0x2c give 1<<8 | 44 = 300. Only 16 bits survive, so numbers
// above 65535 come back wrapped.
int numberOf(std::span<const std::uint8_t> packet) { return packet[0] << 8 | packet[1]; }

class TunPacketDeviceTest : public testing::Test {
protected:
    // Gives pair[0] to the device with an MTU of 1420 and keeps pair[1] as the far end.
    // SOCK_SEQPACKET keeps each send as one record, so a lost boundary shows up as a wrong size.
    // Every failure the device reports lands in failures.
    void SetUp() override {
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
        far = pair[1];
        device = std::make_shared<TunPacketDevice>(io, pair[0], 1420,
                                                   [this](std::error_code ec) { failures.push_back(ec); });
    }
    void TearDown() override {
        // Closes the device before dropping the last reference. far is -1 when a test already
        // closed it, so the far end is never closed twice.
        device->close();
        device.reset();
        if (far >= 0) ::close(far);
    }

    // Reads as the AmneziaWG device does: the handler asks for the next packet before it returns.
    void readContinuously() {
        device->read([this](std::error_code ec, std::span<const std::uint8_t> packet) {
            // On an error the chain stops without asking again, so each waiting read adds at most
            // one entry to readErrors.
            if (ec) {
                readErrors.push_back(ec);
                return;
            }
            got.push_back(numberOf(packet));
            sizes.push_back(packet.size());
            readContinuously();
        });
    }

    asio::io_context io;
    int far = -1;
    std::shared_ptr<TunPacketDevice> device;
    std::vector<std::error_code> failures;
    std::vector<std::error_code> readErrors;
    std::vector<int> got;
    std::vector<std::size_t> sizes;
};

TEST_F(TunPacketDeviceTest, HandsWaitingPacketsInOrderAndInBoundedBatches) {
    constexpr int kPackets = 150;
    // All 150 packets wait in the queue before reading starts. Each is 60+i bytes, so a merged or
    // split packet would show as a wrong size.
    for (int i = 0; i < kPackets; ++i) {
        const auto packet = numbered(i, 60 + i);
        ASSERT_EQ(::send(far, packet.data(), packet.size(), 0), static_cast<ssize_t>(packet.size()));
    }
    readContinuously();
    std::size_t largestTurn = 0;
    // run_one_for runs at most one handler, so the growth of got across it is the batch one turn
    // handed over. The 1000-turn cap makes a stuck device fail instead of hanging.
    for (int turn = 0; turn < 1000 && got.size() < kPackets; ++turn) {
        const std::size_t before = got.size();
        io.run_one_for(1s);
        largestTurn = std::max(largestTurn, got.size() - before);
    }
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kPackets));
    for (int i = 0; i < kPackets; ++i) {
        EXPECT_EQ(got[i], i);
        EXPECT_EQ(sizes[i], static_cast<std::size_t>(60 + i)) << "packet boundaries kept";
    }
    // With 150 waiting and the handler re-arming at once, a turn must reach the bound. A bigger
    // batch means the bound is not kept, and a smaller one means the device hands over fewer
    // packets per turn.
    EXPECT_EQ(largestTurn, TunPacketDevice::kPacketsPerTurn) << "many per turn, but no more than the bound";
    EXPECT_TRUE(failures.empty());
}

TEST_F(TunPacketDeviceTest, PacketsArrivingLaterWakeTheReader) {
    readContinuously();
    for (int i = 0; i < 3; ++i) {
        const auto packet = numbered(i);
        ASSERT_EQ(::send(far, packet.data(), packet.size(), 0), static_cast<ssize_t>(packet.size()));
        // Waits for packet i for up to 100 turns of 100 ms, before the next packet is sent.
        for (int turn = 0; turn < 100 && got.size() <= static_cast<std::size_t>(i); ++turn) io.run_one_for(100ms);
    }
    EXPECT_EQ(got, (std::vector<int>{0, 1, 2}));
}

TEST_F(TunPacketDeviceTest, WritingToAFullQueueDropsInsteadOfWaiting) {
    constexpr int kPackets = 20000; // far more than the socket pair's queue holds
    // The writes run on their own thread, so a write that blocks is seen as a timeout here instead
    // of hanging the test.
    auto writing = std::async(std::launch::async, [&] {
        int refused = 0;
        // write's result is truthy only for a refused write, and a full queue must not count as
        // one.
        for (int i = 0; i < kPackets; ++i)
            if (device->write(numbered(i, 1000))) ++refused;
        return refused;
    });
    if (writing.wait_for(30s) != std::future_status::ready) {
        ::close(far); // lets a blocked write end, so the test can report it
        far = -1;
        writing.wait();
        FAIL() << "a write waited for room in the queue";
    }
    EXPECT_EQ(writing.get(), 0) << "a full queue is no error";
    const std::uint64_t dropped = device->droppedWrites();
    // 20000 packets of 1000 bytes cannot all fit, so some must have been dropped.
    EXPECT_GT(dropped, 0u);
    // What was taken arrives whole and in order.
    std::vector<std::uint8_t> buffer(2000);
    int previous = -1, taken = 0;
    while (true) {
        // MSG_DONTWAIT ends the loop at the first empty read instead of blocking on a drained
        // queue.
        const ssize_t n = ::recv(far, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n <= 0) break;
        ASSERT_EQ(n, 1000);
        const int number = numberOf(buffer);
        // Numbers must rise strictly, while gaps are allowed where writes were dropped.
        EXPECT_GT(number, previous);
        previous = number;
        ++taken;
    }
    // Every write is accounted for: it was either queued and read here, or counted as dropped.
    EXPECT_EQ(static_cast<std::uint64_t>(taken) + dropped, static_cast<std::uint64_t>(kPackets));
}

TEST_F(TunPacketDeviceTest, TheFarEndGoingAwayIsAFailureReportedOnce) {
    readContinuously();
    ::close(far);
    far = -1;
    // Turns run until the failure arrives. The poll that follows runs any handler made ready by
    // it, so the waiting read's error is delivered too.
    for (int turn = 0; turn < 100 && failures.empty(); ++turn) io.run_one_for(100ms);
    io.poll();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(readErrors.size(), 1u) << "the waiting read gets the error too";
    EXPECT_TRUE(got.empty());
}

TEST_F(TunPacketDeviceTest, CloseEndsAWaitingRead) {
    readContinuously();
    // Poll lets the read start waiting before close, so close has a pending read to end.
    io.poll();
    device->close();
    io.poll();
    ASSERT_EQ(readErrors.size(), 1u);
    EXPECT_TRUE(failures.empty()) << "closing is no failure";
    EXPECT_TRUE(device->write(numbered(1))) << "nothing is written after close";
}

} // namespace
} // namespace burrowd::test
