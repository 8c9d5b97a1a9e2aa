/*
 * Parses the configuration and replaces the servers list under dns with two fixed resolver
 * addresses, keeping the other dns members. It returns the re-serialized JSON. A missing or
 * non-object dns starts from an empty object.
 */
#include "vpn/desktop_config.h"

#include "json/json.h"

namespace velto {

std::string withAdblockDns(std::string_view configText) {
    Json config = parseJson(configText);
    if (!config.is_object()) throw FormatError("конфигурация не JSON-объект");
    Json dns = Json::object();
    if (auto it = config.find("dns"); it != config.end() && it->is_object()) dns = *it;
    dns["servers"] = {"94.140.14.14", "94.140.15.15"};
    config["dns"] = std::move(dns);
    return config.dump();
}

} // namespace velto
