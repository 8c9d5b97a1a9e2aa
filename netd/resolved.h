#pragma once
// systemd-resolved over D-Bus (sd-bus): our link's DNS servers, the "~." routing domain so that every
// name is asked through the tunnel, and the link as the default route for DNS.

#include <asio/ip/address.hpp>
#include <vector>

#include "support/result.h"

namespace netd {

// Whether org.freedesktop.resolve1 has an owner on the system bus.
bool resolvedRuns();
burrowd::Status resolvedSetLink(int index, const std::vector<asio::ip::address> &servers);
// Gives the link back to resolved's own handling; a link that is gone is no failure.
burrowd::Status resolvedRevertLink(int index);

} // namespace netd
