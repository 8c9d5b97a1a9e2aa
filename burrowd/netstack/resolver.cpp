/*
 * Resolves host names by asking the tunnel's DNS servers through the user-space stack. lookupHost
 * screens out empty hosts, literals and invalid names, then starts one lane per address family the
 * stack has; each lane walks all servers twice, and each server is asked through exchange, which
 * tries UDP and switches to TCP only when the answer is truncated. Failures travel as values
 * (Exchanged, then LaneResult, then DnsError) rather than as exceptions. Every round trip ends by
 * the earlier of the lookup deadline and the per-exchange timeout.
 */
#include "netstack/resolver.h"

#include <asio/co_spawn.hpp>
#include <asio/error.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/read.hpp>
#include <asio/this_coro.hpp>
#include <asio/write.hpp>

#include "netstack/async.h"
#include "support/awaitable.h"
#include "support/deadline.h"

namespace burrowd::netstack {

namespace {

// Holds either an answer or a failure; tryOneName copies error, timeout and network into the
// DnsError it keeps.
struct Exchanged {
    std::optional<DnsAnswer> answer;
    std::string error;
    bool timeout = false;
    bool network = false; // a failure of the connection rather than of the answer
};

Exchanged failedWith(std::string text, bool network) {
    Exchanged failed;
    failed.error = std::move(text);
    failed.network = network;
    return failed;
}

Exchanged timedOut() {
    Exchanged failed = failedWith("i/o timeout", true);
    failed.timeout = true;
    return failed;
}

// Reads datagrams until one answers the query; only the deadline ends the wait otherwise.
asio::awaitable<Exchanged> dnsPacketRoundTrip(std::shared_ptr<NetTun> net, const asio::ip::address &server,
                                              const Request &request, const Question &question,
                                              Clock::time_point deadline) {
    auto opened = UdpSocket::open(net, {}, {server, 53});
    if (!opened) co_return failedWith(opened.error().text, true);
    std::shared_ptr<UdpSocket> socket = *opened;
    // Named first: GCC 12 destroys temporaries of a full-expression that holds a co_await twice.
    const auto executor = co_await asio::this_coro::executor;
    // Reaching the deadline closes the socket, which ends the pending receive with an error;
    // expired() is checked before that error so the result is reported as a timeout.
    Deadline expiry(executor, [socket] { socket->close(); });
    expiry.set(deadline);
    if (const std::error_code sent = socket->send(request.udp)) co_return failedWith(sent.message(), true);
    // The classic size of a DNS message over UDP; a truncated answer makes exchange retry over
    // TCP.
    std::vector<std::uint8_t> buffer(512);
    for (;;) {
        auto [ec, size, sender] = co_await asyncReceive(*socket, asio::buffer(buffer), asTuple);
        if (expiry.expired()) co_return timedOut();
        if (ec) co_return failedWith(ec.message(), true);
        auto answer = DnsAnswer::parse(std::span(buffer.data(), size));
        // A datagram that fails to parse or does not match the request's id and question is
        // dropped and the loop reads again, so a stray packet does not end the exchange.
        if (answer && checkResponse(request.id, question, *answer)) {
            socket->close();
            co_return Exchanged{std::move(answer), {}, false, false};
        }
    }
}

asio::awaitable<Exchanged> dnsStreamRoundTrip(std::shared_ptr<NetTun> net, const asio::ip::address &server,
                                              const Request &request, const Question &question,
                                              Clock::time_point deadline) {
    // Clamped so that a deadline already passed dials with zero time rather than a negative span.
    const auto remaining = std::max(deadline - Clock::now(), Clock::duration::zero());
    auto [dialed, opened] = co_await asyncDialTCP(*net, {server, 53}, remaining, asTuple);
    if (dialed == asio::error::timed_out) co_return timedOut();
    if (dialed) co_return failedWith(dialed.message(), true);
    // A named copy: a structured binding cannot be captured everywhere (clang 14).
    std::shared_ptr<TcpConnection> connection = opened;
    // Named first: GCC 12 destroys temporaries of a full-expression that holds a co_await twice.
    const auto executor = co_await asio::this_coro::executor;
    TcpStream stream(executor, connection);
    Deadline expiry(executor, [connection] { connection->close(); });
    expiry.set(deadline);
    // The reply comes back as a two-byte big-endian length and then the message: bytes 0x01 0x2C
    // mean 300. If the write fails, the length stays zero and nothing more is read.
    auto [written, ignored] = co_await asio::async_write(stream, asio::buffer(request.tcp), asTuple);
    std::uint8_t length[2] = {0, 0};
    std::error_code failed = written;
    if (!failed) std::tie(failed, ignored) = co_await asio::async_read(stream, asio::buffer(length), asTuple);
    // At least 1280 bytes, and never less than the announced length, so the read that follows
    // always fits.
    std::vector<std::uint8_t> message(std::max<std::size_t>(1280, length[0] << 8 | length[1]));
    const std::size_t size = length[0] << 8 | length[1];
    if (!failed)
        std::tie(failed, ignored) = co_await asio::async_read(stream, asio::buffer(message.data(), size), asTuple);
    // Closed on every path before the outcome is judged; the deadline is checked first because its
    // own close makes the reads fail.
    connection->close();
    if (expiry.expired()) co_return timedOut();
    if (failed) co_return failedWith(failed.message(), true);
    auto answer = DnsAnswer::parse(std::span(message.data(), size));
    // Parse and matching failures are not network failures, so they leave network false.
    if (!answer) co_return failedWith("cannot unmarshal DNS message", false);
    if (!checkResponse(request.id, question, *answer)) co_return failedWith("invalid DNS response", false);
    co_return Exchanged{std::move(answer), {}, false, false};
}

asio::awaitable<Exchanged> exchange(std::shared_ptr<NetTun> net, const asio::ip::address &server,
                                    const Question &question, Clock::duration timeout, Clock::time_point context) {
    auto request = newRequest(question);
    if (!request) co_return failedWith("cannot marshal DNS message", false);
    // UDP first, then TCP; each attempt gets its own deadline. With a 5 s timeout and the lookup
    // deadline 8 s away, a truncated UDP answer after 1 s leaves TCP until 6 s from the start.
    for (const bool overTcp : {false, true}) {
        const Clock::time_point deadline = std::min(context, Clock::now() + timeout);
        auto trip = overTcp ? dnsStreamRoundTrip(net, server, *request, question, deadline)
                            : dnsPacketRoundTrip(net, server, *request, question, deadline);
        Exchanged done = co_await std::move(trip);
        // A failed attempt is returned as it is; TCP is tried only after a truncated UDP answer.
        if (!done.answer) co_return done;
        if (done.answer->questionCount() != 1) co_return failedWith("invalid DNS response", false);
        if (!done.answer->truncated()) co_return done;
    }
    co_return failedWith("no answer from DNS server", false);
}

// arrival is the order in which the lane finished, 0 for the first; lane sets it.
struct LaneResult {
    std::optional<DnsAnswer> answer;
    std::string server;
    std::optional<DnsError> error;
    int arrival = 0;
};

asio::awaitable<LaneResult> tryOneName(std::shared_ptr<NetTun> net, Clock::time_point context, std::string name,
                                       std::uint16_t type, ResolverTimings timings) {
    auto question = makeQuestion(name, type);
    if (!question) co_return LaneResult{std::nullopt, {}, DnsError{question.error().text, name, {}}, 0};
    DnsError last{"no such host", name, {}};
    // Server and transport failures move on to the next server, and the last error is kept; after
    // two passes over every server that error is returned.
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto &server : net->dnsServers()) {
            const std::string serverText = server.to_string();
            Exchanged done = co_await exchange(net, server, *question, timings.exchange, context);
            if (!done.answer) {
                last = DnsError{done.error, name, serverText, done.timeout, done.network};
                continue;
            }
            if (Status header = checkHeader(*done.answer); !header) {
                last = DnsError{header.error().text, name, serverText};
                // A response code of 2, server failure, marks the error as temporary.
                last.temporary = done.answer->rcode() == 2;
                // A name reported missing ends the lane at once, without asking the other servers.
                if (header.error().text == "no such host") {
                    last.notFound = true;
                    co_return LaneResult{std::nullopt, serverText, last, 0};
                }
                continue;
            }
            // A reply with no record of the asked type also ends the lane as not found.
            if (Status found = skipToAnswer(*done.answer, type); !found) {
                last = DnsError{found.error().text, name, serverText};
                last.notFound = true;
                co_return LaneResult{std::nullopt, serverText, last, 0};
            }
            co_return LaneResult{std::move(done.answer), serverText, std::nullopt, 0};
        }
    }
    co_return LaneResult{std::nullopt, {}, last, 0};
}

asio::awaitable<LaneResult> lane(std::shared_ptr<NetTun> net, Clock::time_point context, std::string name,
                                 std::uint16_t type, ResolverTimings timings, std::shared_ptr<int> arrivals) {
    LaneResult result = co_await tryOneName(net, context, name, type, timings);
    // The counter is shared by both lanes; being on one event loop, it is incremented in the order
    // in which they finish.
    result.arrival = (*arrivals)++;
    co_return result;
}

// A zone suffix after '%' is cut only from text that contains a colon, so "fe80::1%eth0" yields
// fe80::1 while IPv4 text is parsed unchanged.
std::optional<asio::ip::address> literal(const std::string &host) {
    std::string_view text = host;
    if (text.find(':') != std::string_view::npos) {
        if (const auto zone = text.rfind('%'); zone != std::string_view::npos) text = text.substr(0, zone);
    }
    std::error_code ec;
    const auto address = asio::ip::make_address(std::string(text), ec);
    if (ec) return std::nullopt;
    if (address.is_v6()) return asio::ip::address(asio::ip::address_v6(address.to_v6().to_bytes())); // drops the zone
    return address;
}

} // namespace

bool isDomainName(std::string_view text) {
    // 254 characters are allowed only with a trailing dot, that is a 253-character name made
    // rooted.
    if (text.empty() || text.size() > 254 || (text.size() == 254 && text.back() != '.')) return false;
    bool nonNumeric = false;
    char last = '.';
    std::size_t labelLength = 0;
    for (const char c : text) {
        // Underscores count as letters. Labels run up to 63 characters, cannot start or end with a
        // hyphen, and a name made only of digits and dots, such as "123.45", is rejected through
        // nonNumeric.
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') {
            nonNumeric = true;
            ++labelLength;
        } else if (c >= '0' && c <= '9') {
            ++labelLength;
        } else if (c == '-') {
            if (last == '.') return false;
            nonNumeric = true;
            ++labelLength;
        } else if (c == '.') {
            if (last == '.' || last == '-' || labelLength > 63 || labelLength == 0) return false;
            labelLength = 0;
        } else {
            return false;
        }
        last = c;
    }
    // The final label is checked here; an empty one after a trailing dot passes because a rooted
    // name is valid.
    return last != '-' && labelLength <= 63 && nonNumeric;
}

asio::awaitable<Lookup> lookupHost(std::shared_ptr<NetTun> net, Clock::time_point deadline, std::string host,
                                   ResolverTimings timings) {
    const DnsError noSuchHost{"no such host", host, {}, false, false, true};
    // A stack with no address of either family cannot reach any server, so the lookup ends as not
    // found without asking.
    if (host.empty() || (!net->hasV4() && !net->hasV6())) co_return Lookup{{}, noSuchHost};
    // Literal addresses are returned in canonical text, without a query.
    if (const auto address = literal(host)) co_return Lookup{{address->to_string()}, std::nullopt};
    if (!isDomainName(host)) co_return Lookup{{}, noSuchHost};
    // A rooted host is already a query name.
    const std::string name = host.back() == '.' ? host : host + ".";

    // Lanes run in parallel; their results are taken in the order in which they arrive.
    auto arrivals = std::make_shared<int>(0);
    std::vector<LaneResult> arrived;
    using namespace asio::experimental::awaitable_operators;
    if (net->hasV4() && net->hasV6()) {
        auto a = lane(net, deadline, name, kTypeA, timings, arrivals);
        auto aaaa = lane(net, deadline, name, kTypeAAAA, timings, arrivals);
        // Both lanes are awaited; the swap orders the pair by finishing time, so the first error
        // remembered below is that of the lane that finished first.
        auto [first, second] = co_await (std::move(a) && std::move(aaaa));
        if (second.arrival < first.arrival) std::swap(first, second);
        arrived.push_back(std::move(first));
        arrived.push_back(std::move(second));
    } else {
        const std::uint16_t type = net->hasV4() ? kTypeA : kTypeAAAA;
        LaneResult only = co_await lane(net, deadline, name, type, timings, arrivals);
        arrived.push_back(std::move(only));
    }

    std::vector<std::string> v4, v6;
    std::optional<DnsError> remembered;
    for (auto &result : arrived) {
        if (result.error) {
            // The first lane error is kept, but a reply whose addresses cannot be read replaces
            // whatever is remembered.
            if (!remembered) remembered = result.error;
            continue;
        }
        if (!readAddresses(*result.answer, v4, v6))
            remembered = DnsError{"cannot marshal DNS message", host, result.server};
    }
    // IPv6 addresses come first when the stack has IPv6, otherwise IPv4 addresses come first.
    std::vector<std::string> joined = net->hasV6() ? v6 : v4;
    const auto &rest = net->hasV6() ? v4 : v6;
    joined.insert(joined.end(), rest.begin(), rest.end());
    // An error is reported only when no address was found; one lane's addresses win over the other
    // lane's failure.
    if (joined.empty() && remembered) co_return Lookup{{}, remembered};
    co_return Lookup{joined, std::nullopt};
}

} // namespace burrowd::netstack
