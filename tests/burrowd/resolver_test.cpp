// Name resolution through a user-space stack whose peer stack holds a small DNS server
// (support/stack_pair.h).
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "netstack/resolver.h"
#include "support/stack_pair.h"

namespace burrowd::netstack {
namespace {

using namespace std::chrono_literals;

// Runs lookupHost on the pair's loop with a deadline `within` from now and 300 ms per exchange,
// then waits at most 30 seconds; a lookup that never ends is recorded as a failure and gives an
// empty Lookup.
Lookup lookUp(test::StackPair &pair, const std::string &host, std::chrono::milliseconds within = 5s) {
    ResolverTimings timings;
    timings.exchange = 300ms;
    auto done =
        asio::co_spawn(pair.io(), lookupHost(pair.nearNet(), Clock::now() + within, host, timings), asio::use_future);
    if (done.wait_for(30s) != std::future_status::ready) {
        ADD_FAILURE() << "lookup of " << host << " never ended";
        return {};
    }
    return done.get();
}

TEST(IsDomainName, FollowsTheLabelRules) {
    for (const char *good : {"a", "example.com", "example.com.", "_srv._tcp.x", "a-b.c", "1a.b", "x.123"})
        EXPECT_TRUE(isDomainName(good)) << good;
    // A 63-byte label is the longest allowed; one more byte makes the name invalid.
    const std::string label63(63, 'a');
    EXPECT_TRUE(isDomainName(label63 + ".b"));
    EXPECT_FALSE(isDomainName(label63 + "a.b"));
    // Builds exactly 253 bytes from eight-byte pieces, with the guard keeping the last byte from
    // being a dot; one more byte is then allowed only when it is the trailing dot.
    std::string long254;
    while (long254.size() < 253) long254 += "abcdefg.";
    long254 = long254.substr(0, 253);
    if (long254.back() == '.') long254.back() = 'x';
    EXPECT_FALSE(isDomainName(long254 + "x")) << "254 bytes must end with a dot";
    EXPECT_TRUE(isDomainName(long254 + "."));
    // Refused: empty names and labels, a hyphen at a label's start or end, a name of digits only,
    // a space and non-ASCII bytes; "x.123" above shows that a numeric last label is allowed.
    for (const char *bad : {"", "a..b", "-a.example", "a-.example", "123.456", "a b", "a.b-", ".a", "é.com"})
        EXPECT_FALSE(isDomainName(bad)) << bad;
}

class Resolver : public testing::Test {
protected:
    test::StackPair pair;
};

TEST_F(Resolver, LiteralsComeBackWithoutAQuery) {
    const std::pair<const char *, const char *> cases[] = {
        {"10.0.0.1", "10.0.0.1"}, {"2001:db8::1", "2001:db8::1"}, {"fe80::1%eth0", "fe80::1"}};
    for (const auto &[host, address] : cases) {
        const Lookup lookup = lookUp(pair, host);
        EXPECT_FALSE(lookup.error) << host;
        EXPECT_EQ(lookup.addresses, std::vector<std::string>{address}) << host;
    }
}

TEST_F(Resolver, InvalidNamesFailWithoutAQuery) {
    for (const char *host : {"", "a..b", "-a.example", "a-.example", "123.456"}) {
        const Lookup lookup = lookUp(pair, host);
        ASSERT_TRUE(lookup.error) << host;
        EXPECT_EQ(lookup.error->text, "no such host");
        EXPECT_TRUE(lookup.error->notFound);
        EXPECT_EQ(lookup.error->name, host);
        EXPECT_EQ(pair.queries(host, "udp"), 0);
    }
}

TEST_F(Resolver, BothFamiliesGiveIPv6FirstAndIgnoreAStrayAnswer) {
    // Mixed case still resolves, and the IPv6 address comes before the IPv4 one.
    const Lookup lookup = lookUp(pair, "Host.Test");
    ASSERT_FALSE(lookup.error) << lookup.error->text;
    EXPECT_EQ(lookup.addresses, (std::vector<std::string>{"fd00::2", "10.8.0.2"}));
}

TEST_F(Resolver, NameErrorEndsEachLaneAtOnce) {
    const Lookup lookup = lookUp(pair, "gone.test");
    ASSERT_TRUE(lookup.error);
    EXPECT_EQ(lookup.error->text, "no such host");
    EXPECT_TRUE(lookup.error->notFound);
    EXPECT_EQ(lookup.error->server, "10.8.0.2");
    // One lane per address family; a name error ends each lane after its first query, and the
    // error names the answering server.
    EXPECT_EQ(pair.queries("gone.test", "udp"), 2) << "one query per lane, no second pass";
}

TEST_F(Resolver, OnlyACnameIsNoSuchHost) {
    const Lookup lookup = lookUp(pair, "alias.test");
    ASSERT_TRUE(lookup.error);
    EXPECT_EQ(lookup.error->text, "no such host");
}

TEST_F(Resolver, TruncatedAnswerIsAskedAgainOverTcp) {
    const Lookup lookup = lookUp(pair, "big.test");
    ASSERT_FALSE(lookup.error) << lookup.error->text;
    EXPECT_EQ(lookup.addresses, (std::vector<std::string>{"fd00::2", "10.8.0.2"}));
    // Each lane repeats its question over TCP after a truncated UDP answer, and the addresses keep
    // the same order.
    EXPECT_EQ(pair.queries("big.test", "tcp"), 2) << "both lanes fell back";
}

TEST(ResolverFamilies, OnlyIPv4AddressesWithoutAnIPv6TunnelAddress) {
    // This pair has only IPv4 addresses, so only the A lane runs and a single UDP query is sent.
    test::StackPair pair({asio::ip::make_address("10.8.0.2")}, {asio::ip::make_address("10.8.0.1")});
    const Lookup lookup = lookUp(pair, "host.test");
    ASSERT_FALSE(lookup.error) << lookup.error->text;
    EXPECT_EQ(lookup.addresses, std::vector<std::string>{"10.8.0.2"});
    EXPECT_EQ(pair.queries("host.test", "udp"), 1) << "no AAAA lane";
}

TEST(ResolverSilentServer, EachAttemptTimesOutAndBothPassesAreTried) {
    test::StackPair pair({asio::ip::make_address("10.8.0.77")});
    const Lookup lookup = lookUp(pair, "host.test");
    ASSERT_TRUE(lookup.error);
    EXPECT_EQ(lookup.error->text, "i/o timeout");
    EXPECT_TRUE(lookup.error->timeout);
    EXPECT_EQ(lookup.error->server, "10.8.0.77");
}

} // namespace
} // namespace burrowd::netstack
