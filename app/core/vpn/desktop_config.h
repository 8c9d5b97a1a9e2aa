#pragma once

#include "json/json.h"

#include <string>
#include <vector>

namespace velto {

// The configuration rewritten for the desktop: its inbounds replaced by one TUN inbound
// (adapter "Velto VPN", all IPv4 routed into it) and the core's log at "warning".
// Members that existed keep their place. Throws FormatError unless it is a JSON object.
Json windowsTunConfig(Json config);

// The DNS servers the adapter announces: the bare IPv4 addresses among "dns"."servers",
// or "1.1.1.1" when there are none.
std::vector<std::string> dnsServers(const Json &config);

// The configuration with its DNS servers replaced by the ad-blocking resolvers; the other
// members of "dns" stay. Throws FormatError unless it is a JSON object.
Json withAdblockDns(Json config);

} // namespace velto
