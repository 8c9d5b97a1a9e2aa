#pragma once

#include "vpn/subscription.h"

#include <QString>

#include <optional>
#include <string>
#include <variant>

namespace velto {

// A proxy server, timed by opening a TCP connection to it.
struct TcpTarget {
    QString host;
    quint16 port = 0;
    bool operator==(const TcpTarget &) const = default;
};

// An AmneziaWG peer, timed by one handshake that the tunnel helper makes (the text holds the
// tunnel's private key).
struct HandshakeTarget {
    std::string conf;
    bool operator==(const HandshakeTarget &) const = default;
};

using LatencyTarget = std::variant<TcpTarget, HandshakeTarget>;

// Where a location's latency is measured: its AmneziaWG peer, else the server of its first
// proxy outbound (vless and vmess under "vnext", trojan and shadowsocks under "servers", or
// the address and port on the settings themselves). Absent when the configuration names none.
std::optional<LatencyTarget> latencyTargetOf(const Location &location);

} // namespace velto
