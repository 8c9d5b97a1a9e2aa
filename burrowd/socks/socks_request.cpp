/*
 * Goes through unmapped, so a mapped IPv4 address prints as dotted decimal.
 */
#include "socks/socks_request.h"

namespace burrowd::socks {

std::string hostText(const asio::ip::address &address) { return unmapped(address).to_string(); }

} // namespace burrowd::socks
