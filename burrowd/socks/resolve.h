#pragma once
// A SOCKS destination as an address on the tunnel's side: literals as they are (mapped IPv4 as
// IPv4), names looked up through the tunnel.

#include <asio/awaitable.hpp>
#include <asio/ip/address.hpp>
#include <memory>
#include <string>

#include "netstack/resolver.h"
#include "support/result.h"

namespace burrowd::socks {

struct Resolved {
    asio::ip::address address;
    std::uint16_t port = 0;
};

asio::awaitable<Result<Resolved>> resolve(std::shared_ptr<netstack::NetTun> net, netstack::Clock::time_point deadline,
                                          std::string host, std::uint16_t port, netstack::ResolverTimings timings);

} // namespace burrowd::socks
