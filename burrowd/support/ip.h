#pragma once
// IP addresses and prefixes as the configuration texts write them.

#include <asio/ip/address.hpp>
#include <optional>
#include <string_view>

#include "support/result.h"

namespace burrowd {

struct Prefix {
    asio::ip::address address;
    int bits = 0;
};

std::optional<asio::ip::address> parseAddress(std::string_view text);

// "address/bits" with bits within the family's width.
Result<Prefix> parsePrefix(std::string_view text);

// An IPv4-mapped IPv6 address becomes the IPv4 address; others stay as they are.
asio::ip::address unmapped(const asio::ip::address &address);

} // namespace burrowd
