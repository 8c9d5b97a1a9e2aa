/*
 * Rewrites a proxy-core JSON configuration for the desktop. windowsTunConfig drops remarks and
 * meta, reads the socks inbound's sniffing and the DNS list, then replaces every inbound with one
 * TUN inbound and sets the log level. withAdblockDns replaces only the servers list of dns. Both
 * take the configuration by value, check through requireObject that it is an object, and return
 * the changed copy.
 */
#include "vpn/desktop_config.h"

#include <algorithm>

namespace velto {
namespace {

void requireObject(const Json &config) {
    if (!config.is_object()) throw FormatError(Failure(FailureCode::ConfigNotObject));
}

// Four dot-separated runs of ASCII digits and nothing else: no port, scheme or name.
bool isBareIPv4(const std::string &text) {
    int parts = 0;
    size_t start = 0;
    while (true) {
        size_t dot = text.find('.', start);
        size_t end = dot == std::string::npos ? text.size() : dot;
        // An empty run fails, so "1..2.3", a leading or trailing dot and the empty string are
        // refused.
        if (end == start) return false;
        if (!std::all_of(text.begin() + long(start), text.begin() + long(end),
                         [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        ++parts;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return parts == 4;
}

const Json kDefaultSniffing = {{"enabled", true}, {"destOverride", {"http", "tls", "quic"}}, {"routeOnly", true}};

} // namespace

std::vector<std::string> dnsServers(const Json &config) {
    std::vector<std::string> servers;
    auto dns = config.find("dns");
    if (dns != config.end() && dns->is_object()) {
        auto list = dns->find("servers");
        if (list != dns->end() && list->is_array()) {
            for (const Json &server : *list) {
                // Non-string entries and host names are skipped, not treated as errors.
                if (server.is_string() && isBareIPv4(server.get_ref<const std::string &>())) {
                    servers.push_back(server.get<std::string>());
                }
            }
        }
    }
    // Also the result when dns or its servers member is missing or of another type.
    if (servers.empty()) servers.push_back("1.1.1.1");
    return servers;
}

Json windowsTunConfig(Json config) {
    requireObject(config);
    config.erase("remarks");
    config.erase("meta");

    Json sniffing = kDefaultSniffing;
    if (auto inbounds = config.find("inbounds"); inbounds != config.end() && inbounds->is_array()) {
        auto socks = std::find_if(inbounds->begin(), inbounds->end(), [](const Json &inbound) {
            // Only objects are asked for their protocol; the first socks inbound wins.
            return inbound.is_object() && inbound.value("protocol", Json()) == "socks";
        });
        if (socks != inbounds->end()) {
            // A null sniffing counts as absent and keeps the default.
            if (auto own = socks->find("sniffing"); own != socks->end() && !own->is_null()) sniffing = *own;
        }
    }

    Json settings = Json::object();
    settings["name"] = "Velto VPN";
    settings["mtu"] = 1500;
    settings["gateway"] = {"172.19.0.1/30"};
    settings["dns"] = dnsServers(config);
    settings["autoSystemRoutingTable"] = {"0.0.0.0/0"};
    settings["autoSystemWfpBlockLeak"] = {"dns", "misconfigtun"};

    Json tun = Json::object();
    tun["tag"] = "tun";
    tun["protocol"] = "tun";
    tun["port"] = 0;
    tun["settings"] = std::move(settings);
    tun["sniffing"] = std::move(sniffing);

    // Comes after the socks inbound's sniffing was read from the old list, which this overwrites.
    config["inbounds"] = Json::array({std::move(tun)});
    config["log"] = {{"loglevel", "warning"}};
    return config;
}

Json withAdblockDns(Json config) {
    requireObject(config);
    Json dns = Json::object();
    // A missing or non-object dns starts as an empty object before servers is set.
    if (auto it = config.find("dns"); it != config.end() && it->is_object()) dns = *it;
    dns["servers"] = {"94.140.14.14", "94.140.15.15"};
    config["dns"] = std::move(dns);
    return config;
}

} // namespace velto
