#include "support/stack_pair.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include "netstack/async.h"
#include "support/awaitable.h"
#include "support/on_loop.h"

namespace burrowd::test {

using netstack::NetTun;

namespace {

// Reads one packet from `from`, writes it into `to`, then rearms itself; the first read error ends
// the chain. The lambda holds both shared pointers, keeping both tuns alive while a read is
// pending.
void wire(const std::shared_ptr<NetTun> &from, const std::shared_ptr<NetTun> &to) {
    from->read([from, to](std::error_code ec, std::span<const std::uint8_t> packet) {
        if (ec) return;
        to->write(packet);
        wire(from, to);
    });
}

struct Query {
    std::string name; // lower case, without the final dot
    std::uint16_t type = 0;
    std::size_t end = 0; // offset after the question
};

std::optional<Query> readQuery(std::span<const std::uint8_t> message) {
    if (message.size() < 12) return std::nullopt;
    Query query;
    std::size_t at = 12;
    while (at < message.size() && message[at] != 0) {
        const std::size_t length = message[at++];
        if (at + length > message.size()) return std::nullopt;
        if (!query.name.empty()) query.name += '.';
        for (std::size_t i = 0; i < length; ++i) query.name += static_cast<char>(std::tolower(message[at + i]));
        at += length;
    }
    // Needs the terminating zero byte plus four bytes of type and class; the type is taken from
    // the two bytes after the zero.
    if (at + 5 > message.size()) return std::nullopt;
    query.type = static_cast<std::uint16_t>(message[at + 1] << 8 | message[at + 2]);
    query.end = at + 5;
    return query;
}

void appendRecord(std::vector<std::uint8_t> &answer, std::uint16_t type, std::vector<std::uint8_t> body) {
    // The owner is the question's name (a pointer to offset 12); TTL 60.
    const std::vector<std::uint8_t> head{
        0xC0, 12, static_cast<std::uint8_t>(type >> 8),        static_cast<std::uint8_t>(type),       0, 1, 0, 0,
        0,    60, static_cast<std::uint8_t>(body.size() >> 8), static_cast<std::uint8_t>(body.size())};
    answer.insert(answer.end(), head.begin(), head.end());
    answer.insert(answer.end(), body.begin(), body.end());
    // Increments the low byte of the answer count at header offset 7; each answer built here holds
    // at most one record.
    ++answer[7];
}

// The zone: host.test A 10.8.0.2 and AAAA fd00::2; gone.test does not exist; alias.test has only a
// CNAME; big.test's UDP answer is truncated, its TCP answer holds the A record.
std::vector<std::uint8_t> answerFor(std::span<const std::uint8_t> message, const Query &query, bool overTcp) {
    // Copies the header and question as they are, so the identifier and question match the query;
    // the flags and counts are then rewritten.
    std::vector<std::uint8_t> answer(message.begin(), message.begin() + static_cast<std::ptrdiff_t>(query.end));
    answer[2] = 0x81; // response, recursion desired
    answer[3] = 0x80; // recursion available, NOERROR
    // The answer, authority and additional counts start at zero; the question count stays as
    // copied.
    answer[6] = answer[7] = answer[8] = answer[9] = answer[10] = answer[11] = 0;
    const std::vector<std::uint8_t> v4{10, 8, 0, 2};
    const std::vector<std::uint8_t> v6{0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
    if (query.name == "gone.test") {
        // RCODE 3, NXDOMAIN.
        answer[3] |= 3;
    } else if (query.name == "alias.test") {
        // Type 5 CNAME whose target is a pointer back to the question name itself.
        appendRecord(answer, 5, {0xC0, 12});
    } else if (query.name == "big.test" && !overTcp) {
        // Sets the TC bit (0x02 in the third byte) with no records, so the client has to retry
        // over TCP.
        answer[2] |= 0x02;
    } else if (query.name == "host.test" || query.name == "big.test") {
        // Other query types get NOERROR with no records.
        if (query.type == 1) appendRecord(answer, 1, v4);
        if (query.type == 28) appendRecord(answer, 28, v6);
    } else {
        // Any name outside the zone is NXDOMAIN as well.
        answer[3] |= 3;
    }
    return answer;
}

} // namespace

// Coroutines for the far stack's servers; udpEcho reaches StackPair's mutex_ and echoSenderPorts_
// directly.
struct FarServers {
    static asio::awaitable<void> echoAfterEnd(std::shared_ptr<netstack::TcpConnection> connection) {
        const auto executor = co_await asio::this_coro::executor;
        netstack::TcpStream stream(executor, connection);
        std::vector<std::uint8_t> all;
        std::array<std::uint8_t, 4096> chunk;
        for (;;) {
            // The loop ends on the first error, which includes end of stream after the client's
            // half-close.
            auto [ec, n] = co_await stream.async_read_some(asio::buffer(chunk), asTuple);
            if (ec) break;
            all.insert(all.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
        }
        co_await asio::async_write(stream, asio::buffer(all), asTuple);
        // Half-closes only after the whole echo is written, so the client's read to the end sees
        // all of it.
        stream.shutdownSend();
        // Lingers until the client has closed too.
        co_await stream.async_read_some(asio::buffer(chunk), asTuple);
        connection->close();
    }

    static asio::awaitable<void> echoAtOnce(std::shared_ptr<netstack::TcpConnection> connection) {
        const auto executor = co_await asio::this_coro::executor;
        netstack::TcpStream stream(executor, connection);
        std::array<std::uint8_t, 4096> chunk;
        for (;;) {
            auto [readError, n] = co_await stream.async_read_some(asio::buffer(chunk), asTuple);
            if (readError) break;
            // Each chunk is written back before the next read, so data is echoed as it arrives and
            // no half-close is needed.
            auto [writeError, written] = co_await asio::async_write(stream, asio::buffer(chunk.data(), n), asTuple);
            if (writeError) break;
        }
        connection->close();
    }

    static asio::awaitable<void> dnsOverTcp(StackPair *pair, std::shared_ptr<netstack::TcpConnection> connection) {
        const auto executor = co_await asio::this_coro::executor;
        netstack::TcpStream stream(executor, connection);
        std::array<std::uint8_t, 2> length;
        auto [ec, n] = co_await asio::async_read(stream, asio::buffer(length), asTuple);
        // The two-byte big-endian length prefix of DNS over TCP sizes the buffer for the message
        // that is read next.
        std::vector<std::uint8_t> message(length[0] << 8 | length[1]);
        if (!ec) std::tie(ec, n) = co_await asio::async_read(stream, asio::buffer(message), asTuple);
        const auto query = readQuery(message);
        if (!ec && query) {
            // Counted before the answer is written, so a test that has read the reply sees the
            // query counted.
            pair->count(query->name, "tcp");
            auto answer = answerFor(message, *query, true);
            // Prefixes the answer with its own length, big-endian.
            answer.insert(answer.begin(),
                          {static_cast<std::uint8_t>(answer.size() >> 8), static_cast<std::uint8_t>(answer.size())});
            co_await asio::async_write(stream, asio::buffer(answer), asTuple);
        }
        // One query per connection: the connection is closed after the single answer or after any
        // failure.
        connection->close();
    }

    static asio::awaitable<void> dnsOverUdp(StackPair *pair, std::shared_ptr<netstack::UdpSocket> socket) {
        std::vector<std::uint8_t> buffer(1500);
        for (;;) {
            auto [ec, n, sender] = co_await netstack::asyncReceive(*socket, asio::buffer(buffer), asTuple);
            if (ec) break;
            const std::span<const std::uint8_t> message(buffer.data(), n);
            const auto query = readQuery(message);
            // Datagrams that do not parse are dropped with no answer and no count.
            if (!query) continue;
            pair->count(query->name, "udp");
            auto answer = answerFor(message, *query, false);
            if (query->name == "host.test") {
                // A stray answer with another identifier first: the resolver must keep waiting.
                auto stray = answer;
                // Flipping the first identifier byte always yields a different ID: 0x12 becomes
                // 0xED.
                stray[0] ^= 0xFF;
                socket->sendTo(stray, sender);
            }
            socket->sendTo(answer, sender);
        }
    }

    static asio::awaitable<void> udpEcho(StackPair *pair, std::shared_ptr<netstack::UdpSocket> socket) {
        std::vector<std::uint8_t> buffer(65535);
        for (;;) {
            auto [ec, n, sender] = co_await netstack::asyncReceive(*socket, asio::buffer(buffer), asTuple);
            if (ec) break;
            {
                std::lock_guard lock(pair->mutex_);
                // Sender ports are recorded so tests can check which source port the client used.
                pair->echoSenderPorts_.push_back(sender.port());
            }
            socket->sendTo(std::span(buffer.data(), n), sender);
        }
    }
};

// All of this runs on the loop; a failed ASSERT returns only from the lambda and leaves later
// members unset.
StackPair::StackPair(std::vector<asio::ip::address> nearDns, std::vector<asio::ip::address> nearLocal) {
    onLoop(io(), [&] {
        auto nearNet = netstack::createNetTun(io(), nearLocal, nearDns, 1420);
        auto farNet = netstack::createNetTun(
            io(), {asio::ip::make_address("10.8.0.2"), asio::ip::make_address("fd00::2")}, {}, 1420);
        ASSERT_TRUE(nearNet) << nearNet.error().text;
        ASSERT_TRUE(farNet) << farNet.error().text;
        near_ = *nearNet;
        far_ = *farNet;
        // Two chains, one for each direction, each rearming after every packet.
        wire(near_, far_);
        wire(far_, near_);
        auto echo = netstack::TcpListener::listen(far_, 7, [this](std::shared_ptr<netstack::TcpConnection> connection) {
            asio::co_spawn(io(), FarServers::echoAfterEnd(connection), asio::detached);
        });
        auto echoAtOnce =
            netstack::TcpListener::listen(far_, 8, [this](std::shared_ptr<netstack::TcpConnection> connection) {
                asio::co_spawn(io(), FarServers::echoAtOnce(connection), asio::detached);
            });
        auto dnsTcp =
            netstack::TcpListener::listen(far_, 53, [this](std::shared_ptr<netstack::TcpConnection> connection) {
                asio::co_spawn(io(), FarServers::dnsOverTcp(this, connection), asio::detached);
            });
        auto udpEcho = netstack::UdpSocket::open(far_, {asio::ip::address_v4::any(), 7}, {});
        auto udpEcho6 = netstack::UdpSocket::open(far_, {asio::ip::address_v6::any(), 7}, {});
        auto dnsUdp = netstack::UdpSocket::open(far_, {asio::ip::address_v4::any(), 53}, {});
        ASSERT_TRUE(echo && echoAtOnce && dnsTcp && udpEcho && udpEcho6 && dnsUdp);
        // Kept as members; the destructor resets or closes them.
        echo_ = std::move(*echo);
        echoAtOnce_ = std::move(*echoAtOnce);
        dnsTcp_ = std::move(*dnsTcp);
        udpEcho_ = *udpEcho;
        udpEcho6_ = *udpEcho6;
        dnsUdp_ = *dnsUdp;
        // Started only after the sockets are stored; each coroutine loops until a receive on its
        // socket fails.
        asio::co_spawn(io(), FarServers::udpEcho(this, udpEcho_), asio::detached);
        asio::co_spawn(io(), FarServers::udpEcho(this, udpEcho6_), asio::detached);
        asio::co_spawn(io(), FarServers::dnsOverUdp(this, dnsUdp_), asio::detached);
    });
}

// Closes the servers first and then both tuns, all on the loop; the receive loops and wire chains
// end on the errors this causes.
StackPair::~StackPair() {
    onLoop(io(), [&] {
        echo_.reset();
        echoAtOnce_.reset();
        dnsTcp_.reset();
        if (udpEcho_) udpEcho_->close();
        if (udpEcho6_) udpEcho6_->close();
        if (dnsUdp_) dnsUdp_->close();
        if (near_) near_->close();
        if (far_) far_->close();
    });
}

void StackPair::count(const std::string &name, const std::string &transport) {
    std::lock_guard lock(mutex_);
    // Keys join the name and the transport, for example "big.test/udp".
    ++queries_[name + "/" + transport];
}

int StackPair::queries(const std::string &name, const std::string &transport) {
    std::lock_guard lock(mutex_);
    // operator[] inserts a zero count for unseen keys, so a name never queried reads as 0.
    return queries_[name + "/" + transport];
}

std::vector<std::uint16_t> StackPair::echoSenderPorts() {
    std::lock_guard lock(mutex_);
    // Returns a copy taken under the lock.
    return echoSenderPorts_;
}

} // namespace burrowd::test
