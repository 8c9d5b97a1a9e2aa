/*
 * Tests how parseSubscription turns a JSON-array body into Location values, and how awgLocation
 * builds a location from a tunnel configuration text. The helpers element and parseOne wrap a
 * single element in a serialized array, so every case goes through the same text entry point as a
 * real body. The cases cover several behaviours: name clean-up, the kind chosen from the remarks,
 * which elements are silently skipped, which members are stripped from the config while the others
 * keep their order, how an "_awg" member becomes a tunnel, and which bodies throw FormatError. The
 * awg tests compare generated configs as dumped text, so member order is checked as well as
 * content.
 */
#include "vpn/subscription.h"

#include <gtest/gtest.h>

namespace velto {
namespace {

// Builds the smallest element the parser keeps: the given remarks plus an outbounds list with one
// entry.
Json element(const Json &remarks) {
    return Json{{"remarks", remarks}, {"outbounds", Json::array({{{"protocol", "vless"}}})}};
}

// Serializes first so the test parses text, as a downloaded body would be parsed.
std::vector<Location> parseOne(const Json &e) { return parseSubscription(Json::array({e}).dump()); }

TEST(ParseSubscription, NamesAreTrimmedAndWhiteSpaceCollapsed) {
    // Leading and trailing spaces are dropped and the inner run of three spaces becomes one.
    auto locations = parseOne(element("  🇩🇪   Germany  "));
    ASSERT_EQ(locations.size(), 1u);
    EXPECT_EQ(locations[0].name, QStringLiteral("🇩🇪 Germany"));
    // A mixed run of tab, newline and space also collapses to a single space.
    EXPECT_EQ(parseOne(element("Нидерланды\t\n Амстердам"))[0].name, QStringLiteral("Нидерланды Амстердам"));
}

TEST(ParseSubscription, KindFollowsTheWordsOfTheRemarks) {
    // The table shows the match is case-sensitive: the lowercase forms fall back to Country. A
    // remark that carries both the auto word and the whitelist words is Whitelist, so the
    // whitelist words take precedence.
    struct Case {
        const char *remarks;
        LocationKind kind;
    } cases[] = {
        {"⚡ Авто (лучший)", LocationKind::Auto},
        {"🇫🇮 Финляндия", LocationKind::Country},
        {"Белые списки — Россия", LocationKind::Whitelist},
        {"Авто · Белые списки", LocationKind::Whitelist},
        {"авто", LocationKind::Country},
        {"белые списки", LocationKind::Country},
    };
    for (const Case &c : cases) {
        auto locations = parseOne(element(c.remarks));
        ASSERT_EQ(locations.size(), 1u) << c.remarks;
        EXPECT_EQ(locations[0].kind, c.kind) << c.remarks;
    }
}

TEST(ParseSubscription, SkipsElementsThatAreNotLocations) {
    // Each element except the last lacks a non-blank string remarks or an outbounds array. The
    // parser drops such elements without throwing.
    Json body = Json::array({
        42,
        "text",
        nullptr,
        Json{{"outbounds", Json::array()}},                          // no remarks
        Json{{"remarks", nullptr}, {"outbounds", Json::array()}},    // null remarks
        Json{{"remarks", "   "}, {"outbounds", Json::array()}},      // blank remarks
        Json{{"remarks", "Objects"}, {"outbounds", Json::object()}}, // outbounds not a list
        Json{{"remarks", "Missing outbounds"}},
        Json{{"remarks", 7}, {"outbounds", Json::array()}}, // remarks not text
        element("Kept"),
    });
    auto locations = parseSubscription(body.dump());
    ASSERT_EQ(locations.size(), 1u);
    EXPECT_EQ(locations[0].name, QStringLiteral("Kept"));
    // An array with no usable element gives an empty result, not an error; only non-array bodies
    // throw.
    EXPECT_TRUE(parseSubscription("[1, 2, {}]").empty());
    EXPECT_TRUE(parseSubscription("[]").empty());
}

TEST(ParseSubscription, ConfigKeepsMemberOrderWithoutRemarksAndMeta) {
    // remarks and meta sit between other members here. The expected dump shows exactly those two
    // removed, with log, inbounds, outbounds, routing and dns kept in their original order.
    const std::string body = R"([{"log":{"loglevel":"info"},"remarks":"DE","inbounds":[],)"
                             R"("meta":{"serverDescription":"Франкфурт, 10 Гбит/с"},"outbounds":[{"tag":"proxy"}],)"
                             R"("routing":{"rules":[]},"dns":{"servers":["1.1.1.1"]}}])";
    auto locations = parseSubscription(body);
    ASSERT_EQ(locations.size(), 1u);
    EXPECT_EQ(locations[0].serverDescription, QStringLiteral("Франкфурт, 10 Гбит/с"));
    EXPECT_EQ(locations[0].config.dump(), R"({"log":{"loglevel":"info"},"inbounds":[],"outbounds":[{"tag":"proxy"}],)"
                                          R"("routing":{"rules":[]},"dns":{"servers":["1.1.1.1"]}})");
    // Without an "_awg" member the location carries no tunnel.
    EXPECT_EQ(locations[0].awg, std::nullopt);
}

// "_awg" makes an element an AmneziaWG location; the member itself never reaches the core.
TEST(ParseSubscription, AnAwgMemberBecomesTheTunnel) {
    struct Case {
        const char *awg;
        std::optional<AwgTunnel> tunnel; // none: a core location
        bool kept = true;
    } cases[] = {
        {R"({"conf":"[Peer]\n","listen":"127.0.0.1:10950"})", AwgTunnel{"[Peer]\n", "127.0.0.1:10950"}},
        {R"({"conf":"[Peer]\n"})", AwgTunnel{"[Peer]\n", "127.0.0.1:10900"}},
        {R"({"conf":"","listen":null})", AwgTunnel{"", "127.0.0.1:10900"}},
        {R"("text")", std::nullopt},
        {R"(null)", std::nullopt},
        {R"({"listen":"127.0.0.1:1"})", std::nullopt, false},
        {R"({"conf":7})", std::nullopt, false},
        {R"({"conf":"x","listen":10900})", std::nullopt, false},
    };
    for (const Case &c : cases) {
        // "_awg" is placed between log and remarks, so the config check below proves it is removed
        // wherever it appears.
        const std::string body = std::string(R"([{"log":{},"_awg":)") + c.awg + R"(,"remarks":"A","outbounds":[]}])";
        const auto locations = parseSubscription(body);
        ASSERT_EQ(locations.size(), c.kept ? 1u : 0u) << c.awg;
        if (!c.kept) continue;
        EXPECT_EQ(locations[0].awg, c.tunnel) << c.awg;
        // Whatever the tunnel outcome, only log and outbounds remain in the config.
        EXPECT_EQ(locations[0].config.dump(), R"({"log":{},"outbounds":[]})") << c.awg;
    }
}

TEST(ParseSubscription, DescriptionIsEmptyUnlessMetaGivesText) {
    // Each meta here lacks a text serverDescription, so the description stays empty; the check on
    // the config shows meta is still stripped.
    const char *metas[] = {R"(null)", R"("text")", R"({})", R"({"serverDescription":null})",
                           R"({"serverDescription":5})"};
    for (const char *meta : metas) {
        std::string body = std::string(R"([{"remarks":"X","outbounds":[],"meta":)") + meta + "}]";
        auto locations = parseSubscription(body);
        ASSERT_EQ(locations.size(), 1u) << meta;
        EXPECT_EQ(locations[0].serverDescription, QString()) << meta;
        EXPECT_EQ(locations[0].config.dump(), R"({"outbounds":[]})") << meta;
    }
}

TEST(ParseSubscription, RejectsBodiesThatAreNotArrays) {
    // The object case checks the exact message. The later lines show that HTML, empty text and
    // truncated JSON raise the same FormatError type.
    try {
        parseSubscription(R"({"remarks":"x"})");
        FAIL() << "an object must be refused";
    } catch (const FormatError &e) {
        EXPECT_STREQ(e.what(), "подписка не JSON-массив (нужен User-Agent с правилом XRAY_JSON)");
    }
    EXPECT_THROW(parseSubscription("<html>Forbidden</html>"), FormatError);
    EXPECT_THROW(parseSubscription(""), FormatError);
    EXPECT_THROW(parseSubscription("[{\"remarks\":"), FormatError);
}

TEST(LocationKind, TextForm) {
    // The text form is "LocationKind." followed by the lowercase enumerator name.
    EXPECT_EQ(toString(LocationKind::Auto), QStringLiteral("LocationKind.auto"));
    EXPECT_EQ(toString(LocationKind::Awg), QStringLiteral("LocationKind.awg"));
    // These comparisons pin the numeric order Auto < Country < Whitelist < Awg.
    EXPECT_LT(int(LocationKind::Auto), int(LocationKind::Country));
    EXPECT_LT(int(LocationKind::Country), int(LocationKind::Whitelist));
    EXPECT_LT(int(LocationKind::Whitelist), int(LocationKind::Awg));
}

// Mixes a CRLF line end, a blank line and an indented Endpoint line. The endpoint scan must
// tolerate leading spaces, and the stored conf must come back unchanged.
const std::string kAwgConf = "[Interface]\r\nPrivateKey = aGVsbG8=\nAddress = 10.8.0.2/32\nJc = 4\n\n"
                             "[Peer]\nPublicKey = d29ybGQ=\n  Endpoint = 203.0.113.7:51820\nAllowedIPs = 0.0.0.0/0\n";

TEST(AwgLocation, BuildsTheHelperConfiguration) {
    Location location = awgLocation(kAwgConf, QStringLiteral("🇳🇱 AmneziaWG"));
    EXPECT_EQ(location.name, QStringLiteral("🇳🇱 AmneziaWG"));
    EXPECT_EQ(location.serverDescription, QStringLiteral("Запасной протокол"));
    EXPECT_EQ(location.kind, LocationKind::Awg);

    Json expected = Json::parse(R"({
      "log": {"loglevel": "warning"},
      "inbounds": [{"tag": "socks", "protocol": "socks", "listen": "127.0.0.1", "port": 10808,
                    "settings": {"udp": true}}],
      "outbounds": [
        {"tag": "proxy", "protocol": "socks", "settings": {"servers": [{"address": "127.0.0.1", "port": 10900}]}},
        {"tag": "direct", "protocol": "freedom"},
        {"tag": "block", "protocol": "blackhole"}],
      "routing": {"domainStrategy": "AsIs", "rules": [
        {"type": "field", "ip": ["203.0.113.7/32"], "port": "51820", "outboundTag": "direct"},
        {"type": "field", "ip": ["127.0.0.0/8", "10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16", "100.64.0.0/10"],
         "outboundTag": "direct"}]},
      "dns": {"servers": ["1.1.1.1", "8.8.8.8"]}
    })");
    // Compared as text, so member order counts too.
    EXPECT_EQ(location.config.dump(), expected.dump());
    // The default listen address matches the port the proxy outbound points at.
    EXPECT_EQ(location.awg, (AwgTunnel{kAwgConf, "127.0.0.1:10900"}));
    // engineConfig pairs the same config with the same tunnel.
    EXPECT_EQ(location.engineConfig(), (EngineConfig{expected, AwgTunnel{kAwgConf, "127.0.0.1:10900"}}));
}

TEST(AwgLocation, OnlyANumericIPv4EndpointGetsADirectRule) {
    struct Case {
        const char *conf;
        size_t rules;
    } cases[] = {
        {"[Peer]\nEndpoint = vpn.example.net:51820\n", 1},
        {"[Peer]\nEndpoint = [2001:db8::1]:51820\n", 1},
        {"[Peer]\n# Endpoint = 198.51.100.1:1\n", 1},
        {"[Peer]\nendpoint = 198.51.100.1:1\n", 1},
        {"[Peer]\nEndpoint=198.51.100.1:443\nEndpoint = 198.51.100.2:444\n", 2},
    };
    for (const Case &c : cases) {
        Json rules = awgLocation(c.conf, "x").config["routing"]["rules"];
        EXPECT_EQ(rules.size(), c.rules) << c.conf;
        // The private-range rule is always the last one.
        EXPECT_EQ(rules.back()["ip"][0], "127.0.0.0/8") << c.conf;
    }
    Json first = awgLocation(cases[4].conf, "x").config["routing"]["rules"][0];
    EXPECT_EQ(first["ip"], Json::array({"198.51.100.1/32"}));
    EXPECT_EQ(first["port"], "443");
}

TEST(AwgLocation, KeepsTheConfigurationTextByteForByte) {
    // A CR, trailing tab and space, an indented line and a non-ASCII key must all survive verbatim
    // in awg->conf.
    const std::string conf = "[Interface]\r\nPrivateKey = x\t \n\n  I1 = <b 0xC0FFEE>\nПримечание = да\n";
    EXPECT_EQ(awgLocation(conf, "x").awg->conf, conf);
}

} // namespace
} // namespace velto
