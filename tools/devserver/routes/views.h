/*
 * Declares the shared subscription checks and the JSON builders for the client-facing routes. The
 * builders read live state and the clock, so callers should hold the `World` lock while calling
 * them.
 */
#pragma once

// How the service's records look on the wire.

#include "http.h"

namespace devserver::routes {

bool isFrozen(const state::Subscription &s);
bool isActive(const state::Subscription &s);
// Whole days left, rounded up, and 0 once the end date has passed.
int daysLeft(const state::Subscription &s);
std::optional<std::string> freezeRefusal(const state::Subscription &s); // code, or none

std::string subscriptionUrl(const state::World &w, const state::Subscription &s);
Json meJson(const state::User &u);
Json subscriptionJson(const state::World &w, const state::User &u);
Json trafficJson(const state::Subscription &s);
Json messageJson(const state::TicketMessage &m);
Json ticketListItemJson(const state::Ticket &t);
Json ticketDetailJson(const state::Ticket &t);
Json tariffJson(const state::Tariff &t, const state::User &u);

} // namespace devserver::routes
