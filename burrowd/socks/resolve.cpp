/*
 * Turns a SOCKS host into an address: literals return at once, unmapped, and names go through
 * lookupHost, where the first IPv4 answer wins, else the first IPv6, skipping text that does not
 * parse; a failed or empty lookup gives a dns error.
 */
#include "socks/resolve.h"

#include "support/ip.h"

namespace burrowd::socks {

asio::awaitable<Result<Resolved>> resolve(std::shared_ptr<netstack::NetTun> net, netstack::Clock::time_point deadline,
                                          std::string host, std::uint16_t port, netstack::ResolverTimings timings) {
    if (const auto literal = parseAddress(host)) co_return Resolved{unmapped(*literal), port};
    netstack::Lookup lookup = co_await netstack::lookupHost(net, deadline, host, timings);
    std::optional<asio::ip::address> chosen;
    if (!lookup.error) {
        for (const auto &text : lookup.addresses) {
            const auto address = parseAddress(text);
            if (!address) continue;
            if (address->is_v4()) {
                chosen = address;
                break;
            }
            if (!chosen) chosen = address;
        }
    }
    if (!chosen) co_return Error{"dns: " + host};
    co_return Resolved{*chosen, port};
}

} // namespace burrowd::socks
