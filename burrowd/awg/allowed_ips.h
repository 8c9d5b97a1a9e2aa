#pragma once
// Cryptokey routing: which peer owns which inner addresses (longest prefix wins).

#include <asio/ip/address.hpp>
#include <vector>

#include "support/ip.h"

namespace burrowd::awg {

struct Peer;

class AllowedIps {
public:
    // A prefix belongs to one peer; inserting it again moves it.
    void insert(const Prefix &prefix, Peer *peer);
    void removePeer(const Peer *peer);
    Peer *lookup(const asio::ip::address &address) const;
    std::vector<Prefix> prefixesOf(const Peer *peer) const;

private:
    struct Entry {
        Prefix prefix; // host bits cleared
        Peer *peer;
    };
    std::vector<Entry> entries_; // longest prefix first
};

} // namespace burrowd::awg
