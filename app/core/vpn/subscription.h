#pragma once

#include "json/json.h"

#include <QString>

#include <string>
#include <string_view>
#include <vector>

namespace velto {

// Declaration order matters: the home screen picks its icons by it.
enum class LocationKind { Auto, Country, Whitelist, Awg };

// "LocationKind.auto" and so on.
QString toString(LocationKind kind);

// One selectable location: a complete proxy-core configuration with its display data.
struct Location {
    QString name;
    QString serverDescription;
    LocationKind kind = LocationKind::Country;
    Json config = Json::object();

    // The configuration as compact JSON text, exactly what the engine receives.
    std::string engineConfig() const;

    bool operator==(const Location &other) const = default;
};

// Turns a subscription body (a JSON array of proxy-core configurations) into locations,
// in document order. Throws FormatError when the body is not JSON or not an array.
std::vector<Location> parseSubscription(std::string_view body);

// The AmneziaWG fallback location for a WireGuard-style configuration text: the core hands
// all traffic to the tunnel helper's SOCKS5 port.
Location awgLocation(const std::string &conf, const QString &name);

// Where the app starts the tunnel helper's SOCKS5 server.
inline constexpr const char *kAwgListen = "127.0.0.1:10900";

} // namespace velto
