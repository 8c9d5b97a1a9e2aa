/*
 * Checks parseConfig, which reads an INI-style tunnel file into addresses, networks, DNS servers,
 * MTU, peers and a uapi text for the device, along with resolveEndpoint and b64hex. Host names go
 * through fakeLookup's fixed table, except in the one test that uses the system resolver. minimal
 * builds the smallest file that parses, and cases splice their own lines into it. Refusals are
 * checked by their exact message in one parameterized suite, whose test names come from each
 * case's name.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "config/config.h"
#include "support/keys.h"

namespace burrowd {
namespace {

using test::keyBase64;
using test::keyHex;

// Names resolve from a fixed table so that no test depends on the machine's resolver.
std::vector<asio::ip::address> fakeLookup(const std::string &host) {
    // The mix of entries sets which address wins: vpn.example lists an IPv6 address before two
    // IPv4 ones, and mapped.example ends with an IPv4-mapped IPv6 address. The endpoint tests
    // below show which of these is picked.
    static const std::map<std::string, std::vector<std::string>> table = {
        {"vpn.example", {"2001:db8::7", "198.51.100.7", "198.51.100.8"}},
        {"v6only.example", {"2001:db8::9"}},
        {"mapped.example", {"2001:db8::1", "::ffff:192.0.2.5"}},
    };
    std::vector<asio::ip::address> out;
    // An unknown name yields an empty list, which resolveEndpoint reports as unresolved, as in the
    // EndpointUnresolved case.
    if (const auto found = table.find(host); found != table.end())
        for (const auto &text : found->second) out.push_back(asio::ip::make_address(text));
    return out;
}

// extraInterface lands after the Address line and before [Peer], so its lines belong to the
// interface section; peer is appended after the peer's PublicKey line.
std::string minimal(const std::string &extraInterface = "", const std::string &peer = "") {
    return "[Interface]\nPrivateKey = " + keyBase64(1) + "\nAddress = 10.8.0.2/32\n" + extraInterface +
           "[Peer]\nPublicKey = " + keyBase64(2) + "\n" + peer;
}

TEST(ParseConfig, WorkedExampleGivesTheDeviceText) {
    const std::string file = "[Interface]\nPrivateKey = " + keyBase64(1) +
                             "\nAddress = 10.8.0.2/32\nDNS = 1.1.1.1, 1.0.0.1\nJc = 4\nJmin = 40\nJmax = 70\nH1 = 1\n"
                             "[Peer]\nPublicKey = " +
                             keyBase64(2) +
                             "\nEndpoint = 198.51.100.7:443\nAllowedIPs = 0.0.0.0/0, ::/0\nPersistentKeepalive = 25\n";
    // Address, DNS and MTU are parsed into fields of their own and do not appear in uapi. Base64
    // keys become hex, names are lower-cased, and replace_peers=true opens the peer part. Each
    // AllowedIPs entry becomes its own allowed_ip line, and PersistentKeepalive becomes
    // persistent_keepalive_interval.
    const auto parsed = parseConfig(file, fakeLookup);
    ASSERT_TRUE(parsed) << parsed.error().text;
    ASSERT_EQ(parsed->addresses.size(), 1u);
    EXPECT_EQ(parsed->addresses[0].to_string(), "10.8.0.2");
    ASSERT_EQ(parsed->dns.size(), 2u);
    EXPECT_EQ(parsed->dns[0].to_string(), "1.1.1.1");
    EXPECT_EQ(parsed->dns[1].to_string(), "1.0.0.1");
    // With no MTU line the field stays 0, and tunnelMtu falls back to 1280.
    EXPECT_EQ(parsed->mtu, 0);
    EXPECT_EQ(tunnelMtu(*parsed), 1280);
    EXPECT_EQ(parsed->uapi, "private_key=" + keyHex(1) +
                                "\njc=4\njmin=40\njmax=70\nh1=1\nreplace_peers=true\npublic_key=" + keyHex(2) +
                                "\nendpoint=198.51.100.7:443\nallowed_ip=0.0.0.0/0\nallowed_ip=::/0\n"
                                "persistent_keepalive_interval=25\n");
}

// name becomes the test's name through the lambda at the end of INSTANTIATE_TEST_SUITE_P, so each
// one must be a distinct valid identifier.
struct FailureCase {
    const char *name;
    std::string file;
    std::string message;
};

class ParseConfigFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(ParseConfigFailure, FailsWithTheMessage) {
    const auto parsed = parseConfig(GetParam().file, fakeLookup);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().text, GetParam().message);
}

// An empty file fails on the missing Address before the peer is looked at. A byte order mark is
// not stripped, so the first line has no '=' and is quoted with the mark escaped. Other bare lines
// are quoted whole with tabs escaped, but on the two key lines only the word before the key is
// quoted. A key must be exactly 32 bytes in padded base64, so 41 characters, 31 or 33 bytes, or 43
// unpadded characters all fail. A single bad Address entry fails the whole file, and an
// unbracketed IPv6 endpoint has too many colons to split off a port.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseConfigFailure,
    testing::Values(
        FailureCase{"EmptyFile", "", "нет Address в [Interface]"},
        FailureCase{"NoPeer", "[Interface]\nAddress = 10.8.0.2/32\n", "нет [Peer] с PublicKey"},
        FailureCase{"PeerWithoutPublicKey", "[Interface]\nAddress = 10.8.0.2\n[Peer]\nAllowedIPs = 0.0.0.0/0\n",
                    "нет [Peer] с PublicKey"},
        FailureCase{"ByteOrderMark", "\xEF\xBB\xBF[Interface]\nAddress = 10.8.0.2\n",
                    "строка без «=»: \"\\ufeff[Interface]\""},
        FailureCase{"LineWithoutEqualsBeforeHeader", "hello world\n", "строка без «=»: \"hello world\""},
        FailureCase{"LineWithoutEqualsInUnknownSection", "[Other]\nbare\tword\n", "строка без «=»: \"bare\\tword\""},
        FailureCase{"PrivateKeyLineWithoutEquals", "[Interface]\nPrivateKey " + keyBase64(1).substr(0, 43) + "\n",
                    "строка без «=»: \"PrivateKey\""},
        FailureCase{"PresharedKeyLineWithoutEquals", "presharedKEY:" + keyBase64(3).substr(0, 43) + "\n",
                    "строка без «=»: \"presharedKEY\""},
        FailureCase{"ShortPrivateKey", "[Interface]\nPrivateKey = " + std::string(40, 'A') + "=\n",
                    "PrivateKey: ключ должен быть 32 байта в base64"},
        FailureCase{"PublicKey31Bytes",
                    "[Interface]\nAddress = 10.8.0.2\n[Peer]\nPublicKey = " + keyBase64(2, 31) + "\n",
                    "PublicKey: ключ должен быть 32 байта в base64"},
        FailureCase{"PublicKey33Bytes",
                    "[Interface]\nAddress = 10.8.0.2\n[Peer]\nPublicKey = " + keyBase64(2, 33) + "\n",
                    "PublicKey: ключ должен быть 32 байта в base64"},
        FailureCase{"PresharedKeyUnpadded", minimal("", "PresharedKey = " + keyBase64(3).substr(0, 43) + "\n"),
                    "PresharedKey: ключ должен быть 32 байта в base64"},
        FailureCase{"AddressNotAnAddress", "[Interface]\nAddress = 10.8.0.2/32, gateway\n",
                    "Address \"gateway\": нет «/» с длиной префикса"},
        FailureCase{"AddressBadPrefix", "[Interface]\nAddress = 10.8.0.2/33\n",
                    "Address \"10.8.0.2/33\": неверная длина префикса: 33"},
        FailureCase{"EndpointWithoutPort", minimal("", "Endpoint = 198.51.100.7\n"),
                    "Endpoint: адрес 198.51.100.7: нет порта"},
        FailureCase{"EndpointUnbracketedIpv6", minimal("", "Endpoint = 2001:db8::1:443\n"),
                    "Endpoint: адрес 2001:db8::1:443: слишком много двоеточий"},
        FailureCase{"EndpointUnresolved", minimal("", "Endpoint = nowhere.example:443\n"),
                    "Endpoint: не разрешился nowhere.example"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ParseConfig, ReadsAddressesDnsAndMtu) {
    // The second Address line adds to the one from minimal rather than replacing it. Neither DNS
    // entry is usable, since one is a name and the other carries a port. Both are dropped without
    // an error.
    const auto parsed =
        parseConfig(minimal("Address = 10.8.0.3/24, fd00::2\nDNS = dns.example, 9.9.9.9:53\nMTU = 1420\n"), fakeLookup);
    ASSERT_TRUE(parsed) << parsed.error().text;
    std::vector<std::string> addresses;
    for (const auto &a : parsed->addresses) addresses.push_back(a.to_string());
    EXPECT_EQ(addresses, (std::vector<std::string>{"10.8.0.2", "10.8.0.3", "fd00::2"}));
    // When no DNS entry survives, the list holds the single default 1.1.1.1.
    ASSERT_EQ(parsed->dns.size(), 1u) << "no usable DNS entry means the default";
    EXPECT_EQ(parsed->dns[0].to_string(), "1.1.1.1");
    EXPECT_EQ(tunnelMtu(*parsed), 1420);
}

TEST(ParseConfig, KeepsPrefixLengthsAndWhatEachPeerGave) {
    // Three [Peer] sections are given: one with a key and an endpoint, one with only an endpoint,
    // and one with only a key. A peer without a key is kept rather than refused; the file fails
    // only when no peer has a key.
    const auto parsed = parseConfig(minimal("Address = 10.8.0.3/24, fd00::2\n", "Endpoint = 192.0.2.1:51820\n") +
                                        "[Peer]\nEndpoint = vpn.example:1\n[Peer]\nPublicKey = " + keyBase64(3) + "\n",
                                    fakeLookup);
    ASSERT_TRUE(parsed) << parsed.error().text;
    std::vector<std::string> networks;
    for (const auto &n : parsed->networks) networks.push_back(n.address.to_string() + "/" + std::to_string(n.bits));
    EXPECT_EQ(networks, (std::vector<std::string>{"10.8.0.2/32", "10.8.0.3/24", "fd00::2/128"}));
    ASSERT_EQ(parsed->peers.size(), 3u);
    EXPECT_TRUE(parsed->peers[0].publicKey && parsed->peers[0].endpoint);
    EXPECT_TRUE(!parsed->peers[1].publicKey && parsed->peers[1].endpoint);
    EXPECT_TRUE(parsed->peers[2].publicKey && !parsed->peers[2].endpoint);
}

TEST(ParseConfig, MtuThatDoesNotReadKeepsTheEarlierValue) {
    struct Case {
        std::string lines;
        std::int64_t mtu;
        int effective;
    };
    // mtu keeps the last value that reads as a whole integer. 'abc', '14x' and a number too large
    // for 64 bits leave the earlier value, 0 or 1400. Values that read but are unusable, such as
    // 0, -5 and 99999, are stored as they are, and tunnelMtu falls back to 1280 for them.
    for (const Case &c :
         {Case{"MTU = 0\n", 0, 1280}, Case{"MTU = abc\n", 0, 1280}, Case{"MTU = 1400\nMTU = 14x\n", 1400, 1400},
          Case{"MTU = +1300\n", 1300, 1300}, Case{"MTU = -5\n", -5, 1280}, Case{"MTU = 99999\n", 99999, 1280},
          Case{"MTU = 99999999999999999999\n", 0, 1280}}) {
        const auto parsed = parseConfig(minimal(c.lines), fakeLookup);
        ASSERT_TRUE(parsed) << c.lines;
        EXPECT_EQ(parsed->mtu, c.mtu) << c.lines;
        EXPECT_EQ(tunnelMtu(*parsed), c.effective) << c.lines;
    }
}

TEST(ParseConfig, LinesCommentsAndSections) {
    // CRLF endings, '#' comments, leading spaces, trailing notes after values, and upper- or
    // mixed-case names and sections are all accepted. ListenPort and the unknown key produce
    // nothing in uapi. S3, S4 and I1 pass through lower-cased, with their values unchanged.
    const std::string file = "# leading comment\r\n"
                             "[INTERFACE]\r\n"
                             "  privatekey=" +
                             keyBase64(1) +
                             "   # trailing note\r\n"
                             "ADDRESS = 10.8.0.2\n"
                             "ListenPort = 51000\n"
                             "Unknown = ignored\n"
                             "S3 = 7\nS4 = 9\nI1 = <b 0xdead>\n"
                             "[ Peer ]\n"
                             "PublicKey = " +
                             keyBase64(9) +
                             "\n"
                             "[[peer]]\n"
                             "AllowedIPs = , 10.0.0.0/8,, fd00::/8 ,\n"
                             "PublicKey = " +
                             keyBase64(2) +
                             " # note\n"
                             "Endpoint = [2001:db8::1]:443\n"
                             "PresharedKey = " +
                             keyBase64(3) + "\n";
    const auto parsed = parseConfig(file, fakeLookup);
    ASSERT_TRUE(parsed) << parsed.error().text;
    // "[ Peer ]" names an unknown section; "[[peer]]" is the peer section; the peer's lines keep file order.
    EXPECT_EQ(parsed->uapi, "private_key=" + keyHex(1) +
                                "\ns3=7\ns4=9\ni1=<b 0xdead>\nreplace_peers=true\n"
                                "allowed_ip=10.0.0.0/8\nallowed_ip=fd00::/8\npublic_key=" +
                                keyHex(2) + "\nendpoint=[2001:db8::1]:443\npreshared_key=" + keyHex(3) + "\n");
}

TEST(ParseConfig, ValuesKeepCaseAndFurtherEquals) {
    // Only the first '=' splits a line: the name is lower-cased, and the rest, including a later
    // '=', is kept with its case as the value.
    const auto parsed = parseConfig(minimal("I2 = <r 8>=X\n"), fakeLookup);
    ASSERT_TRUE(parsed);
    EXPECT_NE(parsed->uapi.find("\ni2=<r 8>=X\n"), std::string::npos);
}

TEST(ParseConfig, VeryLongLineEndsTheReading) {
    // The comment line here is 2 + 65,536 characters, too long to read. Reading stops at it, so
    // the [Peer] lines after it are never seen and the file fails for lack of a peer.
    const std::string longLine = "# " + std::string(64 * 1024, 'x') + "\n";
    const auto cut = parseConfig(
        "[Interface]\nAddress = 10.8.0.2\n" + longLine + "[Peer]\nPublicKey = " + keyBase64(2) + "\n", fakeLookup);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().text, "нет [Peer] с PublicKey");
    // At 2 + 65,533 = 65,535 characters the line is still read, so the limit lies between these
    // two lengths.
    const std::string justShort = "# " + std::string(64 * 1024 - 3, 'x') + "\n";
    EXPECT_TRUE(parseConfig(
        "[Interface]\nAddress = 10.8.0.2\n" + justShort + "[Peer]\nPublicKey = " + keyBase64(2) + "\n", fakeLookup));
}

TEST(ResolveEndpoint, LiteralsPassUnchangedAndNamesBecomeOneAddress) {
    struct Case {
        const char *input;
        const char *output;
    };
    // Literal endpoints pass through unchanged. A name becomes one address with its port kept.
    // vpn.example gives its first IPv4 address, even though an IPv6 one is listed first, while a
    // name with only IPv6 gets brackets. A mapped address comes back as plain IPv4.
    for (const Case &c : {Case{"198.51.100.7:443", "198.51.100.7:443"}, Case{"[2001:db8::1]:443", "[2001:db8::1]:443"},
                          Case{"vpn.example:51820", "198.51.100.7:51820"}, Case{"v6only.example:1", "[2001:db8::9]:1"},
                          Case{"mapped.example:7", "192.0.2.5:7"}}) {
        const auto resolved = resolveEndpoint(c.input, fakeLookup);
        ASSERT_TRUE(resolved) << c.input << ": " << resolved.error().text;
        EXPECT_EQ(*resolved, c.output) << c.input;
    }
}

TEST(ResolveEndpoint, UsesTheSystemResolver) {
    // With no lookup passed, the machine's resolver is used, so this expects localhost to give
    // 127.0.0.1.
    const auto resolved = resolveEndpoint("localhost:51820");
    ASSERT_TRUE(resolved) << resolved.error().text;
    EXPECT_EQ(*resolved, "127.0.0.1:51820");
}

TEST(B64Hex, AcceptsExactly32BytesOfPaddedStandardBase64) {
    EXPECT_EQ(*b64hex(keyBase64(1)), keyHex(1));
    // Each is refused: empty, 43 unpadded characters, an extra '=', 31 or 33 bytes, characters
    // outside the standard alphabet, and a leading space.
    for (const std::string &bad : {std::string(""), keyBase64(1).substr(0, 43), keyBase64(1) + "=", keyBase64(1, 31),
                                   keyBase64(1, 33), std::string(43, '-') + "=", " " + keyBase64(1)}) {
        const auto result = b64hex(bad);
        ASSERT_FALSE(result) << bad;
        EXPECT_EQ(result.error().text, "ключ должен быть 32 байта в base64");
    }
}

} // namespace
} // namespace burrowd
