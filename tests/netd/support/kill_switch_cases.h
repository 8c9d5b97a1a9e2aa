/*
 * Pairs each kill-switch value with the exact nftables text it must render, and gives the kernel
 * test two rule counts it can compare. read parses the JSON of `nft -j list ruleset` into a Table,
 * and rulesIn counts the rule lines of a text, so a text applied to the kernel can be checked
 * against what nft then lists. read counts only what belongs to a table named velto and lists
 * every other table in others.
 */
#pragma once
// The kill switch's rulesets, one value and the full text it must render, shared by the rendering test
// and the kernel's (which applies each text).

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kill_switch_rules.h"

namespace netd::test {

// One named case: the value to render and its full expected text, byte for byte, tabs included.
struct KillSwitchCase {
    std::string name;
    KillSwitch value;
    std::string text;
};

// asio::ip::make_address throws on text that is not an address, so a mistyped case fails at once.
inline asio::ip::address ip(const char *text) { return asio::ip::make_address(text); }

// A value's fields are, in order: the tunnel's interface (empty while connecting), the endpoints
// with ports, the tunnel addresses, the DNS servers and allowLan. Without an interface, DNS on
// ports 53 and 853 is dropped, and packets to the tunnel addresses are dropped from every
// interface. With one, the servers are let out through it, those drops apply only to other
// interfaces, and all traffic on it is accepted. allowLan adds private and link-local ranges to
// both chains, plus multicast and broadcast on output.
inline std::vector<KillSwitchCase> killSwitchCases() {
    // Order matters: the marked endpoint accepts precede the DNS drop, so an endpoint on port 53,
    // as in the dual-stack case, still gets out. DNS servers are split by family into ip and ip6
    // sets in their given order. An empty address list leaves out the input daddr drop, and an
    // empty DNS list leaves no server accept. The add before the delete lets the delete find a
    // table either way, so applying the text replaces any earlier one.
    return {
        {"connecting_v4",
         {{}, {{ip("203.0.113.7"), 51820}}, {ip("10.9.0.2")}, {ip("10.9.0.1")}, false},
         R"(add table inet velto
delete table inet velto
table inet velto {
	chain output {
		type filter hook output priority 0; policy drop;
		oifname "lo" accept
		meta mark 0x00007665 ip daddr 203.0.113.7 udp dport 51820 accept
		meta l4proto { tcp, udp } th dport { 53, 853 } drop
		meta nfproto ipv4 udp sport 68 udp dport 67 accept
		meta nfproto ipv6 udp dport 547 accept
		icmpv6 type { nd-router-solicit, nd-neighbor-solicit, nd-neighbor-advert } accept
	}
	chain input {
		type filter hook input priority 0; policy drop;
		iifname "lo" accept
		ip daddr { 10.9.0.2 } drop
		ct state established,related accept
		meta nfproto ipv4 udp sport 67 udp dport 68 accept
		meta nfproto ipv6 udp sport 547 udp dport 546 accept
		icmpv6 type { nd-router-advert, nd-neighbor-solicit, nd-neighbor-advert } accept
	}
}
)"},
        {"connecting_v6_lan",
         {{}, {{ip("2001:db8::7"), 443}}, {}, {}, true},
         R"(add table inet velto
delete table inet velto
table inet velto {
	chain output {
		type filter hook output priority 0; policy drop;
		oifname "lo" accept
		meta mark 0x00007665 ip6 daddr 2001:db8::7 udp dport 443 accept
		meta l4proto { tcp, udp } th dport { 53, 853 } drop
		meta nfproto ipv4 udp sport 68 udp dport 67 accept
		meta nfproto ipv6 udp dport 547 accept
		icmpv6 type { nd-router-solicit, nd-neighbor-solicit, nd-neighbor-advert } accept
		ip daddr { 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, 169.254.0.0/16, 224.0.0.0/4, 255.255.255.255 } accept
		ip6 daddr { fe80::/10, fc00::/7, ff00::/8 } accept
	}
	chain input {
		type filter hook input priority 0; policy drop;
		iifname "lo" accept
		ct state established,related accept
		meta nfproto ipv4 udp sport 67 udp dport 68 accept
		meta nfproto ipv6 udp sport 547 udp dport 546 accept
		icmpv6 type { nd-router-advert, nd-neighbor-solicit, nd-neighbor-advert } accept
		ip saddr { 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, 169.254.0.0/16 } accept
		ip6 saddr { fe80::/10, fc00::/7 } accept
	}
}
)"},
        {"connected_v4",
         {"velto0", {{ip("203.0.113.7"), 51820}}, {ip("10.9.0.2")}, {ip("10.9.0.1")}, false},
         R"(add table inet velto
delete table inet velto
table inet velto {
	chain output {
		type filter hook output priority 0; policy drop;
		oifname "lo" accept
		meta mark 0x00007665 ip daddr 203.0.113.7 udp dport 51820 accept
		oifname "velto0" ip daddr { 10.9.0.1 } meta l4proto { tcp, udp } th dport { 53, 853 } accept
		meta l4proto { tcp, udp } th dport { 53, 853 } drop
		oifname "velto0" accept
		meta nfproto ipv4 udp sport 68 udp dport 67 accept
		meta nfproto ipv6 udp dport 547 accept
		icmpv6 type { nd-router-solicit, nd-neighbor-solicit, nd-neighbor-advert } accept
	}
	chain input {
		type filter hook input priority 0; policy drop;
		iifname "lo" accept
		iifname != "velto0" ip daddr { 10.9.0.2 } drop
		ct state established,related accept
		iifname "velto0" accept
		meta nfproto ipv4 udp sport 67 udp dport 68 accept
		meta nfproto ipv6 udp sport 547 udp dport 546 accept
		icmpv6 type { nd-router-advert, nd-neighbor-solicit, nd-neighbor-advert } accept
	}
}
)"},
        {"connected_v6_no_dns",
         {"tun3", {{ip("2001:db8::7"), 51820}}, {ip("fd00:9::2")}, {}, false},
         R"(add table inet velto
delete table inet velto
table inet velto {
	chain output {
		type filter hook output priority 0; policy drop;
		oifname "lo" accept
		meta mark 0x00007665 ip6 daddr 2001:db8::7 udp dport 51820 accept
		meta l4proto { tcp, udp } th dport { 53, 853 } drop
		oifname "tun3" accept
		meta nfproto ipv4 udp sport 68 udp dport 67 accept
		meta nfproto ipv6 udp dport 547 accept
		icmpv6 type { nd-router-solicit, nd-neighbor-solicit, nd-neighbor-advert } accept
	}
	chain input {
		type filter hook input priority 0; policy drop;
		iifname "lo" accept
		iifname != "tun3" ip6 daddr { fd00:9::2 } drop
		ct state established,related accept
		iifname "tun3" accept
		meta nfproto ipv4 udp sport 67 udp dport 68 accept
		meta nfproto ipv6 udp sport 547 udp dport 546 accept
		icmpv6 type { nd-router-advert, nd-neighbor-solicit, nd-neighbor-advert } accept
	}
}
)"},
        {"connected_dual_stack_lan_several_dns",
         {"velto0",
          {{ip("203.0.113.7"), 53}, {ip("2001:db8::7"), 51820}},
          {ip("10.9.0.2"), ip("fd00:9::2")},
          {ip("10.9.0.1"), ip("fd00:9::1"), ip("10.9.0.53")},
          true},
         R"(add table inet velto
delete table inet velto
table inet velto {
	chain output {
		type filter hook output priority 0; policy drop;
		oifname "lo" accept
		meta mark 0x00007665 ip daddr 203.0.113.7 udp dport 53 accept
		meta mark 0x00007665 ip6 daddr 2001:db8::7 udp dport 51820 accept
		oifname "velto0" ip daddr { 10.9.0.1, 10.9.0.53 } meta l4proto { tcp, udp } th dport { 53, 853 } accept
		oifname "velto0" ip6 daddr { fd00:9::1 } meta l4proto { tcp, udp } th dport { 53, 853 } accept
		meta l4proto { tcp, udp } th dport { 53, 853 } drop
		oifname "velto0" accept
		meta nfproto ipv4 udp sport 68 udp dport 67 accept
		meta nfproto ipv6 udp dport 547 accept
		icmpv6 type { nd-router-solicit, nd-neighbor-solicit, nd-neighbor-advert } accept
		ip daddr { 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, 169.254.0.0/16, 224.0.0.0/4, 255.255.255.255 } accept
		ip6 daddr { fe80::/10, fc00::/7, ff00::/8 } accept
	}
	chain input {
		type filter hook input priority 0; policy drop;
		iifname "lo" accept
		iifname != "velto0" ip daddr { 10.9.0.2 } drop
		iifname != "velto0" ip6 daddr { fd00:9::2 } drop
		ct state established,related accept
		iifname "velto0" accept
		meta nfproto ipv4 udp sport 67 udp dport 68 accept
		meta nfproto ipv6 udp sport 547 udp dport 546 accept
		icmpv6 type { nd-router-advert, nd-neighbor-solicit, nd-neighbor-advert } accept
		ip saddr { 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, 169.254.0.0/16 } accept
		ip6 saddr { fe80::/10, fc00::/7 } accept
	}
}
)"},
    };
}

// What nft lists of our table (`nft -j list ruleset`).
struct Table {
    // Counted, not flagged, so a duplicate table shows as 2.
    int tables = 0; // how many tables named inet velto
    // Rules of every chain of a table named velto.
    int rules = 0;
    std::vector<std::string> chains; // "hook policy", in order
    // Lets a test see what else is loaded beside the velto table.
    std::vector<std::string> others; // the other tables, "family name"
};

// Walks the top-level nftables array, whose items each hold one object such as table, chain or
// rule; parse and at() throw on malformed text or a missing array.
inline Table read(const std::string &json) {
    Table table;
    const auto parsed = nlohmann::json::parse(json);
    for (const auto &item : parsed.at("nftables")) {
        if (item.contains("table")) {
            const auto &t = item["table"];
            // Ours only when both family is inet and name is velto; every other table goes into
            // others.
            const bool ours = t["family"] == "inet" && t["name"] == "velto";
            if (ours)
                ++table.tables;
            else
                table.others.push_back(t["family"].get<std::string>() + " " + t["name"].get<std::string>());
        } else if (item.contains("chain") && item["chain"]["table"] == "velto") {
            // A base chain gives e.g. "output drop"; a chain without hook or policy gives " ".
            table.chains.push_back(item["chain"].value("hook", "") + " " + item["chain"].value("policy", ""));
        } else if (item.contains("rule") && item["rule"]["table"] == "velto") {
            ++table.rules;
        }
    }
    return table;
}

// The rules a ruleset text holds: the lines inside its chains but their type.
inline int rulesIn(const std::string &text) {
    int rules = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        // Rule lines carry two tabs, while chain lines have one and the type line is excluded.
        // connecting_v4 counts six rules in each chain, 12 in all, the figure the kernel test
        // compares with read's rules.
        if (line.rfind("\t\t", 0) == 0 && line.rfind("\t\ttype ", 0) != 0) ++rules;
        // A last line without a newline still counts, and start jumps to the end to stop the loop.
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return rules;
}

} // namespace netd::test
