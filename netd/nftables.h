#pragma once
// The kill switch's table through libnftables, in the network namespace of the calling thread: no nft
// process, and each call a context of its own (its netlink socket is opened where the thread is).

#include <string>

namespace netd::nftables {

// Runs the commands as one transaction: all of them or none. Throws std::runtime_error with nft's
// message.
void apply(const std::string &text);

// Removes table inet velto, whether or not it exists. Throws as apply() does.
void remove();

// The whole ruleset as nft's JSON (`nft -j list ruleset`). Throws as apply() does.
std::string listJson();

} // namespace netd::nftables
