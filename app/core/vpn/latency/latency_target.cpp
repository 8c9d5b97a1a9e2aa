/*
 * Picks where a location's latency is measured. An AmneziaWG configuration wins outright;
 * otherwise it takes the first outbound whose protocol is one of the four listed and whose
 * settings give a usable server. serverOfOutbound tries the first entry of "vnext", then of
 * "servers", then the settings object itself. serverOf needs a non-blank address and a port that
 * portOf accepts, either an integer or a numeric string.
 */
#include "vpn/latency/latency_target.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace velto {
namespace {

constexpr std::array<std::string_view, 4> kProxyProtocols = {"vless", "vmess", "trojan", "shadowsocks"};

std::optional<quint16> portOf(const Json &value) {
    // Starting at -1 sends any other JSON type (null, boolean, floating point) to the range check,
    // where it is rejected: "443" gives 443, while 0, 70000 or 8.5 give none.
    long long port = -1;
    if (value.is_number_integer()) {
        port = value.get<long long>();
    } else if (value.is_string()) {
        const QString text = QString::fromStdString(value.get<std::string>());
        bool ok = false;
        port = text.toLongLong(&ok);
        if (!ok) return std::nullopt;
    }
    if (port < 1 || port > 65535) return std::nullopt;
    return quint16(port);
}

std::optional<TcpTarget> serverOf(const Json &server) {
    if (!server.is_object()) return std::nullopt;
    const auto address = server.find("address");
    const auto port = server.find("port");
    if (address == server.end() || port == server.end() || !address->is_string()) return std::nullopt;
    const QString host = QString::fromStdString(address->get<std::string>()).trimmed();
    const auto number = portOf(*port);
    if (host.isEmpty() || !number) return std::nullopt;
    return TcpTarget{host, *number};
}

std::optional<TcpTarget> firstServerIn(const Json &settings, const char *list) {
    const auto servers = settings.find(list);
    if (servers == settings.end() || !servers->is_array() || servers->empty()) return std::nullopt;
    // Only the front entry is examined; if it is malformed the caller moves on to the next list,
    // not to the second entry.
    return serverOf(servers->front());
}

std::optional<TcpTarget> serverOfOutbound(const Json &outbound) {
    const auto settings = outbound.find("settings");
    if (settings == outbound.end() || !settings->is_object()) return std::nullopt;
    if (auto server = firstServerIn(*settings, "vnext")) return server;
    if (auto server = firstServerIn(*settings, "servers")) return server;
    return serverOf(*settings);
}

} // namespace

std::optional<LatencyTarget> latencyTargetOf(const Location &location) {
    // The AmneziaWG peer takes precedence even when the configuration also has outbounds.
    if (location.awg) return HandshakeTarget{location.awg->conf};
    const Json &config = location.config;
    const auto outbounds = config.find("outbounds");
    if (outbounds == config.end() || !outbounds->is_array()) return std::nullopt;
    for (const Json &outbound : *outbounds) {
        if (!outbound.is_object()) continue;
        const auto protocol = outbound.find("protocol");
        if (protocol == outbound.end() || !protocol->is_string()) continue;
        // Protocol names match exactly and case-sensitively; any other outbound is skipped.
        if (std::find(kProxyProtocols.begin(), kProxyProtocols.end(), protocol->get<std::string>()) ==
            kProxyProtocols.end())
            continue;
        // A proxy outbound without a usable server does not end the search; later outbounds are
        // still tried.
        if (auto server = serverOfOutbound(outbound)) return *server;
    }
    return std::nullopt;
}

} // namespace velto
