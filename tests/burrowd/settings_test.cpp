#include <gtest/gtest.h>

#include "awg/settings.h"
#include "support/keys.h"

namespace burrowd::awg {
namespace {

using test::keyHex;

TEST(Settings, ReadsInterfaceAndPeers) {
    // The first peer has a bracketed IPv6 endpoint, a keepalive and two allowed IPs. The second
    // peer starts at the second public_key and has an IPv4-mapped endpoint and all three flags.
    // The blank line at the end is accepted.
    const std::string text = "private_key=" + keyHex(1) +
                             "\nlisten_port=51000\njc=3\nh1=7-9\nreplace_peers=true\n"
                             "public_key=" +
                             keyHex(2) + "\npreshared_key=" + keyHex(3) +
                             "\nendpoint=[2001:db8::1]:443\npersistent_keepalive_interval=25\nallowed_ip=0.0.0.0/0\n"
                             "allowed_ip=::/0\npublic_key=" +
                             keyHex(4) +
                             "\nendpoint=[::ffff:192.0.2.1]:9\n"
                             "replace_allowed_ips=true\nremove=true\nupdate_only=true\nprotocol_version=1\n\n";
    const auto settings = parseSettings(text, Obfuscation{});
    ASSERT_TRUE(settings) << settings.error().text;
    EXPECT_EQ(settings->privateKey, test::keyBytes(1));
    EXPECT_EQ(settings->listenPort, 51000);
    EXPECT_TRUE(settings->replacePeers);
    EXPECT_EQ(settings->obfuscation.jc, 3u);
    EXPECT_EQ(settings->obfuscation.headers[0].low, 7u);
    ASSERT_EQ(settings->peers.size(), 2u);
    const PeerSettings &first = settings->peers[0];
    EXPECT_EQ(first.publicKey, test::keyBytes(2));
    EXPECT_EQ(first.presharedKey, test::keyBytes(3));
    EXPECT_EQ(first.endpoint->address().to_string(), "2001:db8::1");
    EXPECT_EQ(first.endpoint->port(), 443);
    EXPECT_EQ(first.persistentKeepalive, 25);
    ASSERT_EQ(first.allowedIps.size(), 2u);
    const PeerSettings &second = settings->peers[1];
    EXPECT_EQ(second.endpoint->address().to_string(), "192.0.2.1") << "IPv4-mapped endpoints are plain IPv4";
    EXPECT_TRUE(second.replaceAllowedIps && second.remove && second.updateOnly);
}

struct BadCase {
    const char *name;
    std::string text;
    std::string message;
};

class SettingsRefusal : public testing::TestWithParam<BadCase> {};

TEST_P(SettingsRefusal, NamesTheProblem) {
    const auto settings = parseSettings(GetParam().text, Obfuscation{});
    ASSERT_FALSE(settings);
    EXPECT_EQ(settings.error().text, GetParam().message);
}

// A key is judged by its section: before any public_key it counts as an interface key and after
// one as a peer key, so a leading endpoint and a jc after a peer both fail as unknown. Keys of the
// wrong length are not repeated in the error, while a 64-character non-hex key is. Endpoints must
// be IP literals with a non-empty port, allowed_ip needs a prefix length, replace_peers takes only
// true and protocol_version only 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsRefusal,
    testing::Values(
        BadCase{"PeerKeyBeforeAnyPeer", "endpoint=192.0.2.1:1\n", "неизвестный ключ интерфейса \"endpoint\""},
        BadCase{"InterfaceKeyInPeer", "public_key=" + keyHex(2) + "\njc=4\n", "неизвестный ключ пира \"jc\""},
        BadCase{"UnknownKey", "colour=blue\n", "неизвестный ключ интерфейса \"colour\""},
        BadCase{"NoEquals", "private_key\n", "строка без «=»: \"private_key\""},
        BadCase{"ShortPrivateKeyIsNotEchoed", "private_key=abcd\n", "private_key: нужны 64 шестнадцатеричные цифры"},
        BadCase{"ShortPresharedKeyIsNotEchoed", "public_key=" + keyHex(2) + "\npreshared_key=abcd\n",
                "preshared_key: нужны 64 шестнадцатеричные цифры"},
        BadCase{"NonHexKey", "public_key=" + std::string(64, 'g') + "\n",
                "public_key: нужны 64 шестнадцатеричные цифры, а не \"" + std::string(64, 'g') + "\""},
        BadCase{"BadPort", "listen_port=70000\n", "listen_port: нужен порт 0…65535, а не \"70000\""},
        BadCase{"ReplacePeersFalse", "replace_peers=false\n", "replace_peers: допустимо только true, а не \"false\""},
        BadCase{"EndpointHostName", "public_key=" + keyHex(2) + "\nendpoint=vpn.example:443\n",
                "endpoint \"vpn.example:443\": не IP-адрес: \"vpn.example\""},
        BadCase{"EndpointNoPort", "public_key=" + keyHex(2) + "\nendpoint=192.0.2.1\n",
                "endpoint \"192.0.2.1\": нет порта"},
        BadCase{"EndpointEmptyPort", "public_key=" + keyHex(2) + "\nendpoint=192.0.2.1:\n",
                "endpoint \"192.0.2.1:\": неверный порт: \"\""},
        BadCase{"AllowedIpWithoutPrefix", "public_key=" + keyHex(2) + "\nallowed_ip=10.0.0.1\n",
                "allowed_ip \"10.0.0.1\": нет «/» с длиной префикса"},
        BadCase{"KeepaliveNotNumber", "public_key=" + keyHex(2) + "\npersistent_keepalive_interval=often\n",
                "persistent_keepalive_interval: нужно число секунд 0…65535, а не \"often\""},
        BadCase{"ProtocolVersion2", "public_key=" + keyHex(2) + "\nprotocol_version=2\n",
                "protocol_version: поддерживается только 1, а не \"2\""},
        BadCase{"BadJunkCount", "jc=x\n", "jc: не число: \"x\""},
        BadCase{"BadSignature", "i1=<z>\n", "i1: тег неизвестный <z> в \"<z>\""}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace burrowd::awg
