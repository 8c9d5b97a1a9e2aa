/*
 * Checks the allowed-IPs table, which maps address prefixes to peers and answers lookups by
 * longest prefix match. IPv4 and IPv6 are kept apart. Host bits in an inserted prefix are dropped,
 * inserting an existing prefix again moves it to the new peer, and removing a peer removes its
 * prefixes.
 */
#include <gtest/gtest.h>

#include "awg/allowed_ips.h"

namespace burrowd::awg {
namespace {

// Dereferences the parse result without a check, so it relies on every literal here being valid.
Prefix prefix(const char *text) { return *parsePrefix(text); }
asio::ip::address ip(const char *text) { return asio::ip::make_address(text); }

TEST(AllowedIps, LongestPrefixWinsPerFamily) {
    // The peers are fixed pointer values used only as tags. The table stores and compares them and
    // they are never dereferenced.
    Peer *a = reinterpret_cast<Peer *>(0x10);
    Peer *b = reinterpret_cast<Peer *>(0x20);
    AllowedIps table;
    table.insert(prefix("0.0.0.0/0"), a);
    table.insert(prefix("10.1.0.0/16"), b);
    table.insert(prefix("10.1.2.3/32"), a);
    table.insert(prefix("fd00::/8"), b);
    struct Case {
        const char *address;
        Peer *owner;
    };
    for (const Case &c : {Case{"8.8.8.8", a}, Case{"10.1.9.9", b}, Case{"10.1.2.3", a}, Case{"fd12::1", b},
                          Case{"2001:db8::1", nullptr}, Case{"::ffff:10.1.9.9", nullptr}}) {
        EXPECT_EQ(table.lookup(ip(c.address)), c.owner) << c.address;
    }
}

TEST(AllowedIps, HostBitsAreIgnoredAndReinsertingMovesAPrefix) {
    Peer *a = reinterpret_cast<Peer *>(0x10);
    Peer *b = reinterpret_cast<Peer *>(0x20);
    AllowedIps table;
    table.insert(prefix("192.168.7.9/24"), a);
    EXPECT_EQ(table.lookup(ip("192.168.7.200")), a);
    table.insert(prefix("192.168.7.0/24"), b);
    EXPECT_EQ(table.lookup(ip("192.168.7.200")), b);
    ASSERT_EQ(table.prefixesOf(b).size(), 1u);
    EXPECT_EQ(table.prefixesOf(b)[0].address.to_string(), "192.168.7.0");
    EXPECT_TRUE(table.prefixesOf(a).empty());
    table.removePeer(b);
    EXPECT_EQ(table.lookup(ip("192.168.7.200")), nullptr);
}

} // namespace
} // namespace burrowd::awg
