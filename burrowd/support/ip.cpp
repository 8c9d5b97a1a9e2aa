/*
 * Parses configuration addresses and "address/bits" prefixes, and folds IPv4-mapped IPv6 addresses
 * back to IPv4.
 */
#include "support/ip.h"

#include <charconv>
#include <string>

namespace burrowd {

std::optional<asio::ip::address> parseAddress(std::string_view text) {
    std::error_code ec;
    auto address = asio::ip::make_address(std::string(text), ec);
    if (ec) return std::nullopt;
    return address;
}

Result<Prefix> parsePrefix(std::string_view text) {
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) return Error{"нет «/» с длиной префикса"};
    const std::string_view addressText = text.substr(0, slash);
    // A zone such as fe80::1%eth0 is rejected for prefixes.
    if (addressText.find('%') != std::string_view::npos) return Error{"у префикса не бывает зоны"};
    const auto address = parseAddress(addressText);
    if (!address) return Error{"не IP-адрес: " + std::string(addressText)};
    const std::string_view bitsText = text.substr(slash + 1);
    int bits = -1;
    const auto [end, ec] = std::from_chars(bitsText.data(), bitsText.data() + bitsText.size(), bits);
    const int width = address->is_v4() ? 32 : 128;
    if (bitsText.empty() || ec != std::errc{} || end != bitsText.data() + bitsText.size() || bits < 0 || bits > width)
        return Error{"неверная длина префикса: " + std::string(bitsText)};
    return Prefix{*address, bits};
}

asio::ip::address unmapped(const asio::ip::address &address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    return address;
}

} // namespace burrowd
