/*
 * Tests rewrites of a JSON proxy configuration for the desktop. withAdblockDns swaps only the DNS
 * server list for two fixed resolvers. windowsTunConfig replaces every inbound with one TUN
 * inbound, reduces the log to warnings and drops "remarks" and "meta". dnsServers keeps only bare
 * IPv4 server addresses, falling back to 1.1.1.1. The expected dumps show that members keep their
 * order and that missing members are appended.
 */
#include "vpn/desktop_config.h"

#include "json/json.h"

#include <gtest/gtest.h>

namespace velto {
namespace {

TEST(WithAdblockDns, ReplacesOnlyTheServerList) {
    struct Case {
        const char *config;
        const char *expected;
    } cases[] = {
        {R"({"outbounds":[]})", R"({"outbounds":[],"dns":{"servers":["94.140.14.14","94.140.15.15"]}})"},
        {R"({"dns":null,"log":{}})", R"({"dns":{"servers":["94.140.14.14","94.140.15.15"]},"log":{}})"},
        {R"({"dns":{"hosts":{"a":"1.2.3.4"},"servers":["8.8.8.8"],"queryStrategy":"UseIPv4"},"routing":{}})",
         R"({"dns":{"hosts":{"a":"1.2.3.4"},"servers":["94.140.14.14","94.140.15.15"],"queryStrategy":"UseIPv4"},"routing":{}})"},
    };
    for (const Case &c : cases) EXPECT_EQ(withAdblockDns(Json::parse(c.config)).dump(), c.expected) << c.config;
}

TEST(DesktopRewrites, RefuseValuesThatAreNotAConfiguration) {
    // Json("{") is a string rather than an object; arrays, strings, null and numbers are all
    // refused with FormatError.
    for (const Json &value : {Json::array(), Json("{"), Json(), Json(7)}) {
        EXPECT_THROW(withAdblockDns(value), FormatError) << value.dump();
        EXPECT_THROW(windowsTunConfig(value), FormatError) << value.dump();
    }
}

} // namespace
} // namespace velto

namespace velto {
namespace {

const char *kTunInboundDefaultSniffing =
    R"({"tag":"tun","protocol":"tun","port":0,"settings":{"name":"Velto VPN","mtu":1500,"gateway":["172.19.0.1/30"],)"
    R"("dns":["1.1.1.1"],"autoSystemRoutingTable":["0.0.0.0/0"],"autoSystemWfpBlockLeak":["dns","misconfigtun"]},)"
    R"("sniffing":{"enabled":true,"destOverride":["http","tls","quic"],"routeOnly":true}})";

TEST(WindowsTunConfig, ReplacesEveryInboundByTheTunInbound) {
    const std::string config =
        R"({"remarks":"DE","log":{"loglevel":"debug","access":"/tmp/a.log"},"inbounds":[)"
        R"({"tag":"http","protocol":"http","port":10809,"sniffing":{"enabled":false}},)"
        R"({"tag":"socks","protocol":"socks","port":10808,"sniffing":{"enabled":true,"destOverride":["tls"]}}],)"
        R"("outbounds":[{"tag":"proxy"}],"meta":{"serverDescription":"x"},"dns":{"servers":["8.8.8.8"]}})";
    // The SOCKS inbound's sniffing is copied into the TUN inbound, and the configured servers
    // become its DNS.
    Json result = windowsTunConfig(Json::parse(config));
    // Existing members keep their places; "remarks" and "meta" are gone.
    std::vector<std::string> keys;
    // Iterating in order checks that the Json type keeps the members in insertion order.
    for (auto it = result.begin(); it != result.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"log", "inbounds", "outbounds", "dns"}));
    // The log's access path and debug level are dropped, leaving only loglevel warning.
    EXPECT_EQ(result["log"], Json::parse(R"({"loglevel":"warning"})"));
    ASSERT_EQ(result["inbounds"].size(), 1u);
    const Json &tun = result["inbounds"][0];
    EXPECT_EQ(tun["sniffing"], Json::parse(R"({"enabled":true,"destOverride":["tls"]})"));
    EXPECT_EQ(tun["settings"]["dns"], Json::parse(R"(["8.8.8.8"])"));
}

TEST(WindowsTunConfig, AddsMissingMembersAtTheEndWithDefaults) {
    struct Case {
        const char *config;
        const char *expected;
    } cases[] = {
        {R"({"outbounds":[]})", R"({"outbounds":[],"inbounds":[TUN],"log":{"loglevel":"warning"}})"},
        {R"({"inbounds":null,"outbounds":[]})", R"({"inbounds":[TUN],"outbounds":[],"log":{"loglevel":"warning"}})"},
        // A SOCKS inbound without sniffing, or with null sniffing, gets the default.
        {R"({"inbounds":[{"protocol":"socks"},"junk"],"log":null})",
         R"({"inbounds":[TUN],"log":{"loglevel":"warning"}})"},
        {R"({"inbounds":[{"protocol":"socks","sniffing":null}]})",
         R"({"inbounds":[TUN],"log":{"loglevel":"warning"}})"},
    };
    for (const Case &c : cases) {
        std::string expected = c.expected;
        // The TUN placeholder stands in for the full inbound text.
        expected.replace(expected.find("TUN"), 3, kTunInboundDefaultSniffing);
        EXPECT_EQ(windowsTunConfig(Json::parse(c.config)).dump(), expected) << c.config;
    }
}

TEST(DnsServers, KeepsOnlyBareIPv4Addresses) {
    struct Case {
        const char *config;
        std::vector<std::string> expected;
    } cases[] = {
        {R"({"dns":{"servers":["8.8.8.8","https://dns.google/dns-query",{"address":"1.0.0.1"},"9.9.9.9:53","77.88.8.8"]}})",
         {"8.8.8.8", "77.88.8.8"}},
        {R"({"dns":{"servers":[]}})", {"1.1.1.1"}},
        {R"({"dns":{}})", {"1.1.1.1"}},
        {R"({})", {"1.1.1.1"}},
        {R"({"dns":{"servers":["1.2.3","1.2.3.4.5","1..2.3","a.b.c.d","1.2.3.4\n","localhost"]}})", {"1.1.1.1"}},
    };
    for (const Case &c : cases) EXPECT_EQ(dnsServers(Json::parse(c.config)), c.expected) << c.config;
}

TEST(DesktopConfig, AdblockThenTunAnnouncesTheAdblockResolvers) {
    // The order matters: running the adblock rewrite first makes the TUN inbound announce its
    // resolvers.
    Json result = windowsTunConfig(withAdblockDns(Json::parse(R"({"dns":{"servers":["8.8.8.8"]}})")));
    EXPECT_EQ(result["inbounds"][0]["settings"]["dns"], Json::parse(R"(["94.140.14.14","94.140.15.15"])"));
}

} // namespace
} // namespace velto
