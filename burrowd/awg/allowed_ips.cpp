/*
 * Maps inner addresses to peers by longest matching prefix. Entries are kept in one vector ordered
 * by prefix length, longest first, with host bits cleared on insert, so lookup returns the first
 * entry that matches. An exact prefix is held once: inserting it again drops its earlier owner.
 * Peers are held as raw pointers and are not freed here.
 */
#include "awg/allowed_ips.h"

#include <algorithm>
#include <array>

namespace burrowd::awg {
namespace {

// IPv4 addresses fill the first 4 bytes and leave the other 12 zero.
std::array<unsigned char, 16> bytesOf(const asio::ip::address &address) {
    std::array<unsigned char, 16> out{};
    if (address.is_v4()) {
        const auto v4 = address.to_v4().to_bytes();
        std::copy(v4.begin(), v4.end(), out.begin());
    } else {
        out = address.to_v6().to_bytes();
    }
    return out;
}

bool matches(const Prefix &prefix, const asio::ip::address &address) {
    if (prefix.address.is_v4() != address.is_v4()) return false;
    const auto want = bytesOf(prefix.address);
    const auto have = bytesOf(address);
    int bits = prefix.bits;
    for (std::size_t i = 0; bits > 0; ++i, bits -= 8) {
        // For /20 the loop compares bytes 0 and 1 whole and byte 2 under 0xFF << 4, kept as 0xF0.
        // A /0 matches every address of the same family.
        const unsigned char mask = bits >= 8 ? 0xFF : static_cast<unsigned char>(0xFF << (8 - bits));
        if ((want[i] & mask) != (have[i] & mask)) return false;
    }
    return true;
}

Prefix masked(const Prefix &prefix) {
    auto bytes = bytesOf(prefix.address);
    const std::size_t width = prefix.address.is_v4() ? 4 : 16;
    for (std::size_t i = 0; i < width; ++i) {
        const int keep = std::clamp(prefix.bits - static_cast<int>(i) * 8, 0, 8);
        bytes[i] &= static_cast<unsigned char>(keep == 0 ? 0 : 0xFF << (8 - keep));
    }
    if (prefix.address.is_v4()) {
        asio::ip::address_v4::bytes_type v4;
        std::copy_n(bytes.begin(), 4, v4.begin());
        return {asio::ip::address_v4(v4), prefix.bits};
    }
    return {asio::ip::address_v6(bytes), prefix.bits};
}

} // namespace

void AllowedIps::insert(const Prefix &prefix, Peer *peer) {
    const Prefix clean = masked(prefix);
    std::erase_if(entries_,
                  [&](const Entry &e) { return e.prefix.bits == clean.bits && e.prefix.address == clean.address; });
    // Lands after every entry of the same length and before the first shorter one.
    const auto at =
        std::find_if(entries_.begin(), entries_.end(), [&](const Entry &e) { return e.prefix.bits < clean.bits; });
    entries_.insert(at, Entry{clean, peer});
}

void AllowedIps::removePeer(const Peer *peer) {
    std::erase_if(entries_, [&](const Entry &e) { return e.peer == peer; });
}

Peer *AllowedIps::lookup(const asio::ip::address &address) const {
    for (const Entry &entry : entries_) {
        if (matches(entry.prefix, address)) return entry.peer;
    }
    return nullptr;
}

std::vector<Prefix> AllowedIps::prefixesOf(const Peer *peer) const {
    std::vector<Prefix> out;
    for (const Entry &entry : entries_) {
        if (entry.peer == peer) out.push_back(entry.prefix);
    }
    return out;
}

} // namespace burrowd::awg
