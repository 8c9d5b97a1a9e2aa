#pragma once

#include "../state/world.h"

#include <httplib.h>

namespace devserver::routes {

// The account API under /api/cabinet, area by area.
void installAuth(httplib::Server &server, state::World &world);
void installAccount(httplib::Server &server, state::World &world);
void installBilling(httplib::Server &server, state::World &world);
void installSupport(httplib::Server &server, state::World &world);

inline void installCabinet(httplib::Server &server, state::World &world) {
    installAuth(server, world);
    installAccount(server, world);
    installBilling(server, world);
    installSupport(server, world);
}

// The subscription host and its fallback (both answer "/<token>" and "/sub/<token>").
void installSubscriptionHost(httplib::Server &server, state::World &world);
// The product site: AmneziaWG list, version file, status feed and page, probe, payment pages.
void installSite(httplib::Server &server, state::World &world);

} // namespace devserver::routes
