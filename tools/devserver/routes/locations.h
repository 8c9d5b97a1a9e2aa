#pragma once

// The VPN servers the demo service offers, in the forms the subscription host and the site serve.

#include "http.h"

namespace devserver::routes {

// One proxy-core configuration per location, with "remarks" and "meta".
Json subscriptionConfigs(const std::string &userUuid);
// The same locations as share links, one a line (the form other clients get).
std::string shareLinks(const std::string &userUuid);
// {"servers": [{"name", "conf"}, ...]}
Json awgServers();
Json statusFeed();

} // namespace devserver::routes
