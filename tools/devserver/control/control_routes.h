#pragma once

#include "../server/listener.h"
#include "../state/world.h"
#include "switches.h"

#include <httplib.h>

#include <map>
#include <string>

namespace devserver::control {

using Listeners = std::map<std::string, server::Listener *>;

// What every listener does besides its own routes: apply the switches before routing, log each
// exchange, and give unknown paths a JSON error body.
void installHooks(httplib::Server &server, const server::Listener &listener, Switches &switches);

// POST /__control {"action": ...}; GET /__control; GET /__control/requests.
void installControl(httplib::Server &server, state::World &world, Switches &switches, const Listeners &listeners);

// Parses "[server:]path=value" as given on the command line.
bool parseSwitchArgument(const std::string &text, Rule &rule, int &value);

} // namespace devserver::control
