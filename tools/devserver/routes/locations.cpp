/*
 * Generates the demo VPN service's server descriptions. The subscription configs and share links
 * are built from one fixed location table and take the user's UUID. Both emit one entry per table
 * row in table order, so they list the same six locations. The AmneziaWG texts and the status feed
 * do not read the table; their names are written out separately.
 */
#include "locations.h"

#include <cctype>

namespace devserver::routes {
namespace {

// remarks becomes the client-visible name and the share-link fragment, description goes to
// meta.serverDescription, and sni is the reality serverName and the link's sni parameter.
struct Server {
    const char *remarks;
    const char *description;
    const char *address; // documentation ranges only: nothing real is ever contacted
    const char *sni;
};

// Row order is output order for configs and links; the first row is the automatic choice.
constexpr Server kServers[] = {
    {"⚡ Авто — быстрый сервер", "Подбирается автоматически", "203.0.113.10", "www.microsoft.com"},
    {"🇳🇱 Нидерланды", "Амстердам · до 1 Гбит/с", "203.0.113.11", "www.microsoft.com"},
    {"🇩🇪 Германия", "Франкфурт-на-Майне", "203.0.113.12", "www.apple.com"},
    {"🇫🇮 Финляндия", "Хельсинки", "203.0.113.13", "www.apple.com"},
    {"🇺🇸 США", "Нью-Йорк", "203.0.113.14", "www.amazon.com"},
    {"🇷🇺 Белые списки", "Для сетей, где открыты только разрешённые сайты", "198.51.100.20", "vk.com"},
};

// Shared by every location, so for a given UUID the configs and links are the same on every call.
constexpr const char *kRealityKey = "Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw";
constexpr const char *kShortId = "6ba85179e30d4fc2";

// Keeps the RFC 3986 unreserved characters and encodes every other byte, so a space becomes %20
// and each byte of a multibyte UTF-8 character becomes its own %XX triple.
std::string percentEncode(const std::string &s) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        // Passing an unsigned char to isalnum keeps bytes above 127 out of negative values.
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // High nibble first, then low: the byte 0xF0 becomes "%F0".
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

} // namespace

// Each element is a full proxy-core configuration. It has one vless outbound to port 443 with the
// UUID as user id, plus "direct" and "block" outbounds. It also has loopback SOCKS (10808) and
// HTTP (10809) inbounds and a rule sending private IPs to "direct".
Json subscriptionConfigs(const std::string &uuid) {
    Json list = Json::array();
    for (const auto &s : kServers) {
        Json proxy{{"tag", "proxy"},
                   {"protocol", "vless"},
                   {"settings",
                    {{"vnext", Json::array({Json{{"address", s.address},
                                                 {"port", 443},
                                                 {"users", Json::array({Json{{"id", uuid},
                                                                             {"encryption", "none"},
                                                                             {"flow", "xtls-rprx-vision"}}})}}})}}},
                   {"streamSettings",
                    {{"network", "tcp"},
                     {"security", "reality"},
                     {"realitySettings",
                      {{"serverName", s.sni},
                       {"fingerprint", "chrome"},
                       {"publicKey", kRealityKey},
                       {"shortId", kShortId}}}}}};
        // remarks and meta sit at the top level beside the core sections, which is where the
        // subscription's clients read the location name and description.
        list.push_back(Json{
            {"remarks", s.remarks},
            {"meta", {{"serverDescription", s.description}}},
            {"log", {{"loglevel", "warning"}}},
            {"dns", {{"servers", Json::array({"1.1.1.1", "8.8.8.8"})}}},
            {"inbounds",
             Json::array(
                 {Json{{"tag", "socks"},
                       {"port", 10808},
                       {"listen", "127.0.0.1"},
                       {"protocol", "socks"},
                       {"settings", {{"udp", true}, {"auth", "noauth"}}},
                       {"sniffing", {{"enabled", true}, {"destOverride", Json::array({"http", "tls", "quic"})}}}},
                  Json{{"tag", "http"}, {"port", 10809}, {"listen", "127.0.0.1"}, {"protocol", "http"}}})},
            {"outbounds", Json::array({proxy, Json{{"tag", "direct"}, {"protocol", "freedom"}},
                                       Json{{"tag", "block"}, {"protocol", "blackhole"}}})},
            {"routing",
             {{"domainStrategy", "IPIfNonMatch"},
              {"rules", Json::array({Json{
                            {"type", "field"}, {"ip", Json::array({"geoip:private"})}, {"outboundTag", "direct"}}})}}},
        });
    }
    return list;
}

std::string shareLinks(const std::string &uuid) {
    std::string out;
    for (const auto &s : kServers) {
        out += "vless://" + uuid + "@" + s.address +
               ":443?type=tcp&security=reality&flow=xtls-rprx-vision&fp=chrome&sni=" + s.sni + "&pbk=" + kRealityKey +
               "&sid=" + kShortId + "#" + percentEncode(s.remarks) + "\n";
    }
    return out;
}

Json awgServers() {
    // Keys of no real peer; fixed so that repeated downloads are byte-for-byte equal.
    auto conf = [](const char *privateKey, const char *publicKey, const char *endpoint) {
        // Only the keys and endpoint differ per server; the interface address, DNS and the
        // remaining parameters are the same text for both.
        return std::string("[Interface]\n") + "PrivateKey = " + privateKey + "\n" +
               "Address = 10.66.0.2/32\n"
               "DNS = 1.1.1.1\n"
               "Jc = 4\nJmin = 40\nJmax = 70\nS1 = 52\nS2 = 81\n"
               "H1 = 1212467392\nH2 = 593581384\nH3 = 1863437329\nH4 = 1428914375\n"
               "\n[Peer]\n"
               "PublicKey = " +
               publicKey + "\n" +
               "AllowedIPs = 0.0.0.0/0\n"
               "Endpoint = " +
               endpoint + "\n" + "PersistentKeepalive = 25\n";
    };
    // Exactly two AmneziaWG servers, each as a ready-to-import configuration string.
    return Json{
        {"servers",
         Json::array({Json{{"name", "🇳🇱 Нидерланды · AmneziaWG"},
                           {"conf", conf("yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=",
                                         "xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=", "203.0.113.30:51820")}},
                      Json{{"name", "🇩🇪 Германия · AmneziaWG"},
                           {"conf", conf("kHfGSPtpnzXWNoXtZWcprzQ3Sbv4TsQyhBAC0j6ja2o=",
                                         "HIgo9xNzJMWLKASShiTqIybxZ0U3wGLiUeJ1PKf8ykw=", "203.0.113.31:51820")}}})}};
}

// Only "updated" changes between calls; everything else is fixed. The literal total 6 and down 1
// agree with the items (3 + 1 + 2 entries, one with state "down"), and that entry's ms is null.
Json statusFeed() {
    auto item = [](const char *name, const char *state, Json uptime, Json ms) {
        return Json{{"name", name}, {"state", state}, {"uptime", uptime}, {"ms", ms}};
    };
    // Whole seconds since state::Clock's epoch.
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(state::Clock::now().time_since_epoch()).count();
    return Json{
        {"updated", now},
        {"stale", false},
        {"total", 6},
        {"down", 1},
        {"groups",
         Json::array(
             {Json{{"title", "Европа"},
                   {"items", Json::array({item("🇳🇱 Нидерланды", "ok", 99.98, 42), item("🇩🇪 Германия", "ok", 99.9, 48),
                                          item("🇫🇮 Финляндия", "down", 97.1, nullptr)})}},
              Json{{"title", "Америка"}, {"items", Json::array({item("🇺🇸 США", "ok", 99.5, 131)})}},
              Json{{"title", "Особые"},
                   {"items",
                    Json::array({item("🇷🇺 Белые списки", "ok", 100, 12), item("⚡ Авто", "ok", 99.99, 40)})}}})}};
}

} // namespace devserver::routes
