#pragma once
// The device's configuration text ("set" form of the cross-platform configuration protocol),
// read completely before anything is applied.

#include <asio/ip/udp.hpp>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "awg/crypto.h"
#include "awg/obfuscation.h"
#include "support/ip.h"
#include "support/result.h"

namespace burrowd::awg {

struct PeerSettings {
    Key publicKey{};
    bool remove = false;
    bool updateOnly = false;
    bool replaceAllowedIps = false;
    std::optional<Key> presharedKey;
    std::optional<asio::ip::udp::endpoint> endpoint;
    std::optional<std::uint16_t> persistentKeepalive;
    std::vector<Prefix> allowedIps;
};

struct DeviceSettings {
    std::optional<Key> privateKey; // all zeros removes the key
    std::optional<std::uint16_t> listenPort;
    bool replacePeers = false;
    Obfuscation obfuscation; // the current values with this text's changes applied
    std::vector<PeerSettings> peers;
};

Result<DeviceSettings> parseSettings(std::string_view text, const Obfuscation &current);

Result<asio::ip::udp::endpoint> parseEndpoint(std::string_view text);

} // namespace burrowd::awg
