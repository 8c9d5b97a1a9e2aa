// The endpoints' names of an AmneziaWG configuration and their replacement by addresses, for
// velto-netd's kill switch, whose table lets out only addresses.
#include "vpn/endpoint_addresses.h"

#include "complete.h"

#include <gtest/gtest.h>

namespace velto {
namespace {

using testing::complete;

const QHash<QString, QList<QHostAddress>> kAddresses{
    {"vpn.example", {QHostAddress("2001:db8::7"), QHostAddress("203.0.113.7")}},
    {"v6.example", {QHostAddress("2001:db8::6"), QHostAddress("2001:db8::66")}},
    {"mapped.example", {QHostAddress("2001:db8::5"), QHostAddress("::ffff:198.51.100.5")}},
    {"other.example", {QHostAddress("198.51.100.9")}},
    {"Upper.Example", {QHostAddress("198.51.100.10")}},
};

TEST(EndpointAddresses, NamesAreReplacedAndTheRestOfTheTextStays) {
    // One row per configuration. names is what endpointHostNames must return: each name once, in
    // order of first appearance, as the several-peers row shows with vpn.example. sent is what
    // withEndpointAddresses must make of the text with kAddresses.
    struct Case {
        const char *what;
        const char *conf;
        QStringList names;
        const char *sent;
    } cases[] = {
        {"an IPv4 literal", "[Peer]\nEndpoint = 192.0.2.1:51820\n", {}, "[Peer]\nEndpoint = 192.0.2.1:51820\n"},
        {"an IPv6 literal", "[Peer]\nEndpoint = [2001:db8::1]:51820\n", {}, "[Peer]\nEndpoint = [2001:db8::1]:51820\n"},
        {"a zoned IPv6 literal",
         "[Peer]\nEndpoint = [fe80::1%eth0]:51820\n",
         {},
         "[Peer]\nEndpoint = [fe80::1%eth0]:51820\n"},
        {"a bracketed IPv4 literal", "[Peer]\nEndpoint = [192.0.2.1]:7\n", {}, "[Peer]\nEndpoint = [192.0.2.1]:7\n"},
        {"a name with both: IPv4",
         "[Peer]\nEndpoint = vpn.example:51820\n",
         {"vpn.example"},
         "[Peer]\nEndpoint = 203.0.113.7:51820\n"},
        {"a name with IPv6 only: bracketed, the first",
         "[Peer]\nEndpoint = v6.example:443\n",
         {"v6.example"},
         "[Peer]\nEndpoint = [2001:db8::6]:443\n"},
        {"a mapped IPv4 is IPv4",
         "[Peer]\nEndpoint = mapped.example:1\n",
         {"mapped.example"},
         "[Peer]\nEndpoint = 198.51.100.5:1\n"},
        {"a bracketed name",
         "[Peer]\nEndpoint = [vpn.example]:51820\n",
         {"vpn.example"},
         "[Peer]\nEndpoint = 203.0.113.7:51820\n"},
        {"the port as written",
         "[Peer]\nEndpoint = vpn.example:0051820\n",
         {"vpn.example"},
         "[Peer]\nEndpoint = 203.0.113.7:0051820\n"},
        {"the name's case kept for the lookup",
         "[Peer]\nEndpoint = Upper.Example:9\n",
         {"Upper.Example"},
         "[Peer]\nEndpoint = 198.51.100.10:9\n"},
        {"several peers, a name once",
         "[Interface]\nAddress = 10.8.0.2/32\n\n[Peer]\nEndpoint = vpn.example:1\n\n[Peer]\nEndpoint = "
         "192.0.2.1:2\n[Peer]\nEndpoint = other.example:3\n[Peer]\nEndpoint = vpn.example:4\n",
         {"vpn.example", "other.example"},
         "[Interface]\nAddress = 10.8.0.2/32\n\n[Peer]\nEndpoint = 203.0.113.7:1\n\n[Peer]\nEndpoint = "
         "192.0.2.1:2\n[Peer]\nEndpoint = 198.51.100.9:3\n[Peer]\nEndpoint = 203.0.113.7:4\n"},
        {"keys and sections in any case, odd spacing, comments, CRLF",
         "# vpn.example:1\r\n  [PEER] \r\n\t eNdPoInT\t=  vpn.example:5 # the server\r\nPublicKey = a=\r\n",
         {"vpn.example"},
         "# vpn.example:1\r\n  [PEER] \r\n\t eNdPoInT\t=  203.0.113.7:5 # the server\r\nPublicKey = a=\r\n"},
        {"space inside the brackets makes another section for burrowd",
         "[ Peer ]\nEndpoint = vpn.example:5\n",
         {},
         "[ Peer ]\nEndpoint = vpn.example:5\n"},
        {"brackets doubled around the section",
         "[[Peer]]\nEndpoint=vpn.example:5",
         {"vpn.example"},
         "[[Peer]]\nEndpoint=203.0.113.7:5"},
        {"Unicode space around the value",
         "[Peer]\nEndpoint =\u00a0vpn.example:5\u3000\n",
         {"vpn.example"},
         "[Peer]\nEndpoint =\u00a0203.0.113.7:5\u3000\n"},
        {"a carriage return ends only a line that a newline follows",
         "[Peer]\nEndpoint = vpn.example:5\r",
         {"vpn.example"},
         "[Peer]\nEndpoint = 203.0.113.7:5\r"},
        {"a commented-out endpoint",
         "[Peer]\n# Endpoint = vpn.example:5\nEndpoint = 192.0.2.1:5\n",
         {},
         "[Peer]\n# Endpoint = vpn.example:5\nEndpoint = 192.0.2.1:5\n"},
        {"an endpoint outside [Peer]",
         "[Interface]\nEndpoint = vpn.example:5\n",
         {},
         "[Interface]\nEndpoint = vpn.example:5\n"},
        {"a key that only begins like it",
         "[Peer]\nEndpoints = vpn.example:5\n",
         {},
         "[Peer]\nEndpoints = vpn.example:5\n"},
        {"no port: burrowd refuses it", "[Peer]\nEndpoint = vpn.example\n", {}, "[Peer]\nEndpoint = vpn.example\n"},
        {"colons without brackets: burrowd refuses it",
         "[Peer]\nEndpoint = vpn.example:1:2\n",
         {},
         "[Peer]\nEndpoint = vpn.example:1:2\n"},
        {"a name no lookup found stays",
         "[Peer]\nEndpoint = unknown.example:5\n",
         {"unknown.example"},
         "[Peer]\nEndpoint = unknown.example:5\n"},
    };
    // Both functions run on the same text in every row. So a row that leaves an endpoint as
    // written also lists no name, except where the lookup found nothing: unknown.example is listed
    // yet stays.
    for (const Case &c : cases) {
        // The row's description labels any failure, since rows share one test.
        SCOPED_TRACE(c.what);
        const QString conf = QString::fromUtf8(c.conf);
        EXPECT_EQ(endpointHostNames(conf), c.names);
        EXPECT_EQ(withEndpointAddresses(conf, kAddresses), QString::fromUtf8(c.sent));
    }
}

// Names that no name server is asked for: localhost from the hosts file, an empty one refused at once.
TEST(EndpointAddresses, TheSystemsLookupGivesAddressesOrNone) {
    // complete drives the asynchronous lookup to its end. localhost must give at least one
    // address.
    const QList<QHostAddress> local = complete(systemHostLookup(QStringLiteral("localhost")));
    ASSERT_FALSE(local.isEmpty());
    // Each address given for localhost must be a loopback one, IPv4 or IPv6 alike. A failing
    // address is printed.
    for (const QHostAddress &address : local) EXPECT_TRUE(address.isLoopback()) << address.toString().toStdString();
    // An empty name must end with an empty list rather than an error or a wait.
    EXPECT_TRUE(complete(systemHostLookup(QString())).isEmpty());
}

} // namespace
} // namespace velto
