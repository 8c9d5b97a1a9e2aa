#pragma once
// A stub resolver through the tunnel: the configured DNS servers asked over the stack, UDP with a
// fall-back to TCP on truncation; no cache, no search list, no hosts file.

#include <asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "netstack/dns_message.h"
#include "netstack/net_tun.h"

namespace burrowd::netstack {

struct DnsError {
    std::string text;
    std::string name;
    std::string server;
    bool timeout = false;
    bool temporary = false;
    bool notFound = false;
};

struct Lookup {
    std::vector<std::string> addresses;
    std::optional<DnsError> error;
};

struct ResolverTimings {
    std::chrono::steady_clock::duration exchange = std::chrono::seconds(5);
};

using Clock = std::chrono::steady_clock;

// The addresses of host, the whole lookup bounded by deadline.
asio::awaitable<Lookup> lookupHost(std::shared_ptr<NetTun> net, Clock::time_point deadline, std::string host,
                                   ResolverTimings timings = {});

bool isDomainName(std::string_view text);

} // namespace burrowd::netstack
