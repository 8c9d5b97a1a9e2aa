#include "kill_switch_rules.h"

#include <cstdio>
#include <stdexcept>

namespace netd {
namespace {

constexpr const char *kLan4 = "10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, 169.254.0.0/16, 224.0.0.0/4, 255.255.255.255";
constexpr const char *kLan6 = "fe80::/10, fc00::/7, ff00::/8";
// What may start a connection to us from the local network: no multicast or broadcast source.
constexpr const char *kLanSource4 = "10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, 169.254.0.0/16";
constexpr const char *kLanSource6 = "fe80::/10, fc00::/7";

// nft reads the name inside quotes: anything but a plain interface name could end the string.
std::string quotedInterface(const std::string &name) {
    bool plain = !name.empty() && name.size() < 16;
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_' || c == '.';
        plain = plain && ok;
    }
    if (!plain) throw std::invalid_argument("not an interface name: " + name);
    return "\"" + name + "\"";
}

// A scope id (fe80::1%eth0) is no part of what nft reads.
std::string text(const asio::ip::address &address) {
    if (address.is_v4()) return address.to_v4().to_string();
    return asio::ip::address_v6(address.to_v6().to_bytes()).to_string();
}

std::string set(const std::vector<asio::ip::address> &addresses, bool v4) {
    std::string out;
    for (const auto &address : addresses) {
        if (address.is_v4() != v4) continue;
        out += (out.empty() ? "" : ", ") + text(address);
    }
    return out.empty() ? out : "{ " + out + " }";
}

std::string hex(std::uint32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08x", value);
    return buffer;
}

} // namespace

std::string killSwitchRuleset(const KillSwitch &k) {
    const std::optional<std::string> tun = k.interface ? std::optional(quotedInterface(*k.interface)) : std::nullopt;
    const std::string dns4 = set(k.dns, true), dns6 = set(k.dns, false);
    const std::string own4 = set(k.tunnelAddresses, true), own6 = set(k.tunnelAddresses, false);
    const std::string dnsPorts = "meta l4proto { tcp, udp } th dport { 53, 853 }";

    std::string out = "add table inet velto\ndelete table inet velto\ntable inet velto {\n";
    out += "\tchain output {\n\t\ttype filter hook output priority 0; policy drop;\n";
    out += "\t\toifname \"lo\" accept\n";
    // Before the DNS drop: a peer may listen on port 53.
    for (const auto &endpoint : k.endpoints) {
        out += "\t\tmeta mark " + hex(kSocketMark) + (endpoint.address.is_v4() ? " ip" : " ip6") + " daddr " +
               text(endpoint.address) + " udp dport " + std::to_string(endpoint.port) + " accept\n";
    }
    if (tun) {
        if (!dns4.empty()) out += "\t\toifname " + *tun + " ip daddr " + dns4 + " " + dnsPorts + " accept\n";
        if (!dns6.empty()) out += "\t\toifname " + *tun + " ip6 daddr " + dns6 + " " + dnsPorts + " accept\n";
    }
    // Queries to any other server, through the tunnel or around it, would leak or bypass its resolver.
    out += "\t\t" + dnsPorts + " drop\n";
    if (tun) out += "\t\toifname " + *tun + " accept\n";
    out += "\t\tmeta nfproto ipv4 udp sport 68 udp dport 67 accept\n";
    out += "\t\tmeta nfproto ipv6 udp dport 547 accept\n";
    out += "\t\ticmpv6 type { nd-router-solicit, nd-neighbor-solicit, nd-neighbor-advert } accept\n";
    if (k.allowLan) {
        out += std::string("\t\tip daddr { ") + kLan4 + " } accept\n";
        out += std::string("\t\tip6 daddr { ") + kLan6 + " } accept\n";
    }
    out += "\t}\n";

    out += "\tchain input {\n\t\ttype filter hook input priority 0; policy drop;\n";
    out += "\t\tiifname \"lo\" accept\n";
    // Before conntrack: a forged packet to the tunnel's address on the outer interface must find no answer
    // (CVE-2019-14899), not even for a connection that exists.
    const std::string other = tun ? "iifname != " + *tun + " " : "";
    if (!own4.empty()) out += "\t\t" + other + "ip daddr " + own4 + " drop\n";
    if (!own6.empty()) out += "\t\t" + other + "ip6 daddr " + own6 + " drop\n";
    out += "\t\tct state established,related accept\n";
    if (tun) out += "\t\tiifname " + *tun + " accept\n";
    out += "\t\tmeta nfproto ipv4 udp sport 67 udp dport 68 accept\n";
    out += "\t\tmeta nfproto ipv6 udp sport 547 udp dport 546 accept\n";
    out += "\t\ticmpv6 type { nd-router-advert, nd-neighbor-solicit, nd-neighbor-advert } accept\n";
    if (k.allowLan) {
        out += std::string("\t\tip saddr { ") + kLanSource4 + " } accept\n";
        out += std::string("\t\tip6 saddr { ") + kLanSource6 + " } accept\n";
    }
    out += "\t}\n}\n";
    return out;
}

std::string killSwitchRemoval() { return "add table inet velto\ndelete table inet velto\n"; }

} // namespace netd
