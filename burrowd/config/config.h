#pragma once
// The tunnel configuration file: its reading and its translation into the device's "set" text.

#include <asio/ip/address.hpp>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/ip.h"
#include "support/result.h"
#include "support/text.h"

namespace burrowd {

struct PeerSummary {
    bool publicKey = false;
    bool endpoint = false;
};

struct Parsed {
    std::vector<asio::ip::address> addresses;
    std::vector<Prefix> networks; // the same addresses with their prefix lengths (a bare address: the full width)
    std::vector<asio::ip::address> dns;
    std::int64_t mtu = 0;
    std::vector<PeerSummary> peers; // one per [Peer] section, in order
    std::string uapi;               // holds the private key: never print it
};

// Host name lookup for endpoints; returns the addresses in the resolver's order (empty on failure).
using HostLookup = std::function<std::vector<asio::ip::address>(const std::string &host)>;
std::vector<asio::ip::address> systemLookup(const std::string &host);

Result<Parsed> parseConfig(std::string_view text, const HostLookup &lookup);
Result<Parsed> parseConfig(std::string_view text);

// Host and port at the last colon; a host with colons must be bracketed (the brackets are removed).
Result<std::pair<std::string, std::string>> splitHostPort(std::string_view value);

// A standard base64 (padded) 32-byte key as 64 lower-case hex digits.
Result<std::string> b64hex(std::string_view text);

Result<std::string> resolveEndpoint(std::string_view text, const HostLookup &lookup = systemLookup);

// The MTU the tunnel runs with: the file's value, or 1280 when it gave none usable.
int tunnelMtu(const Parsed &parsed);

} // namespace burrowd
