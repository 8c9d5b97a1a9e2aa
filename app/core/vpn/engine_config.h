#pragma once

#include "json/json.h"

#include <optional>
#include <string>

namespace velto {

// Where the app starts the tunnel helper's SOCKS5 server.
inline constexpr const char *kAwgListen = "127.0.0.1:10900";

// An AmneziaWG tunnel that the helper brings up.
struct AwgTunnel {
    // The WireGuard-style configuration text, byte for byte as the server gave it.
    std::string conf;
    // Where the helper's SOCKS5 server listens, for the core's way out.
    std::string listen = kAwgListen;

    bool operator==(const AwgTunnel &) const = default;
};

// What an engine connects with: the proxy core's configuration, and for AmneziaWG locations
// the tunnel that the core's traffic leaves through. The core's part is serialised only where
// it crosses into the core library.
struct EngineConfig {
    Json core = Json::object();
    std::optional<AwgTunnel> awg;

    bool operator==(const EngineConfig &) const = default;
};

} // namespace velto
