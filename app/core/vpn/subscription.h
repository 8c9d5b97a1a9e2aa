#pragma once

#include "json/json.h"
#include "vpn/engine_config.h"

#include <QString>

#include <optional>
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
    // The proxy core's configuration.
    Json config = Json::object();
    // For AmneziaWG locations: the tunnel that the core's traffic leaves through.
    std::optional<AwgTunnel> awg;

    // What the engine receives.
    EngineConfig engineConfig() const { return {config, awg}; }

    bool operator==(const Location &other) const = default;
};

// Turns a subscription body (a JSON array of proxy-core configurations) into locations,
// in document order. Throws FormatError when the body is not JSON or not an array. An element's
// "_awg" member ({"conf": TEXT, "listen": ADDRESS}) makes it an AmneziaWG location, as it always
// has; an element whose "_awg" describes no tunnel is left out, as it could never connect.
std::vector<Location> parseSubscription(std::string_view body);

// The AmneziaWG fallback location for a WireGuard-style configuration text: the core hands
// all traffic to the tunnel helper's SOCKS5 port. Its description is kAwgFallbackDescription.
Location awgLocation(const std::string &conf, const QString &name);

// The description of awgLocation's locations, in Russian beside the service's own; the window
// words it in the user's language (format::locationDescription).
extern const QString kAwgFallbackDescription;

} // namespace velto
