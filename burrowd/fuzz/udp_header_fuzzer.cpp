// The SOCKS5 UDP header reader: any datagram is accepted or dropped; an accepted one's payload lies
// within it, and a header written for an address reads back as that address.

#include <cstdlib>
#include <span>

#include "socks/udp_header.h"
#include "support/ip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::span<const std::uint8_t> datagram(data, size);
    const auto header = burrowd::socks::parseUDPHeader(datagram);
    if (!header) return 0;
    if (header->payload.data() < data || header->payload.data() + header->payload.size() != data + size) std::abort();
    // A name (type 3) may read as an address with a zone, which no header carries; the others must round-trip.
    if (const auto address = burrowd::parseAddress(header->host); address && datagram[3] != 3) {
        auto written = burrowd::socks::udpHeader(*address, header->port);
        written.insert(written.end(), header->payload.begin(), header->payload.end());
        const auto again = burrowd::socks::parseUDPHeader(written);
        if (!again || again->port != header->port || burrowd::parseAddress(again->host) != burrowd::unmapped(*address))
            std::abort();
    }
    return 0;
}
