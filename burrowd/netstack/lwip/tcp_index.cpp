/*
 * Finds lwIP TCP control blocks by their four-tuple of local and remote address and port in one
 * hash lookup, and counts how many indexed blocks use each local port, all behind C functions.
 * Callers pair each add with one remove for the same pcb, and the pcb's addresses and ports must
 * not change in between, since remove finds its entry by the pcb's current tuple. Lookups prefer a
 * connection not in TIME_WAIT over one that is.
 */
#include "tcp_index.h"

#include <cstddef>
#include <cstring>
#include <functional>
#include <unordered_map>

#include "lwip/tcp.h"

namespace {

struct Tuple {
    ip_addr_t localIp;
    ip_addr_t remoteIp;
    u16_t localPort;
    u16_t remotePort;
};

std::size_t hashAddress(const ip_addr_t &address) {
    // The zone takes no part: addresses that differ only in it are rare, and equality still tells them apart.
    if (IP_IS_V6_VAL(address)) {
        std::size_t hash = 0x9e3779b97f4a7c15u;
        // Each of the four 32-bit words is folded in by xor and then multiply, so the same words
        // in another order hash differently.
        for (const u32_t word : ip_2_ip6(&address)->addr) hash = (hash ^ word) * 0x100000001b3u;
        return hash;
    }
    return std::hash<u32_t>{}(ip4_addr_get_u32(ip_2_ip4(&address)));
}

struct TupleHash {
    std::size_t operator()(const Tuple &tuple) const {
        // Both ports fill the low 32 bits: local 80 and remote 5000 give 80 << 16 | 5000 =
        // 5,247,880.
        std::size_t hash = (std::size_t{tuple.localPort} << 16) | tuple.remotePort;
        hash = (hash ^ hashAddress(tuple.remoteIp)) * 0x100000001b3u;
        // The local address is shifted before the final xor, so swapping the local and remote
        // addresses of a tuple does not give the same hash.
        return hash ^ (hashAddress(tuple.localIp) >> 1);
    }
};

struct TupleEqual {
    bool operator()(const Tuple &a, const Tuple &b) const {
        return a.localPort == b.localPort && a.remotePort == b.remotePort && ip_addr_cmp(&a.localIp, &b.localIp) &&
               ip_addr_cmp(&a.remoteIp, &b.remoteIp);
    }
};

Tuple tupleOf(const tcp_pcb &pcb) { return {pcb.local_ip, pcb.remote_ip, pcb.local_port, pcb.remote_port}; }

// lwIP is one stack per process, driven from one thread, and so is its index.
struct Index {
    // A multimap, because the same tuple can be held by more than one pcb at a time, such as one
    // in TIME_WAIT and a new one.
    std::unordered_multimap<Tuple, tcp_pcb *, TupleHash, TupleEqual> byTuple;
    // An entry is erased when its count reaches zero, so the presence of a key alone tells whether
    // a port is in use.
    std::unordered_map<u16_t, std::size_t> portUses;
};

Index &index() {
    static Index *const instance = new Index; // never destroyed: lwIP outlives every static
    return *instance;
}

} // namespace

extern "C" void burrowd_tcp_index_add(tcp_pcb *pcb) {
    index().byTuple.emplace(tupleOf(*pcb), pcb);
    ++index().portUses[pcb->local_port];
}

extern "C" void burrowd_tcp_index_remove(tcp_pcb *pcb) {
    // Only the entry holding this exact pcb is erased; if none matches, both the map and the port
    // counts are left unchanged.
    auto [first, last] = index().byTuple.equal_range(tupleOf(*pcb));
    for (auto it = first; it != last; ++it) {
        if (it->second != pcb) continue;
        index().byTuple.erase(it);
        const auto uses = index().portUses.find(pcb->local_port);
        if (--uses->second == 0) index().portUses.erase(uses);
        return;
    }
}

extern "C" tcp_pcb *burrowd_tcp_index_find(const ip_addr_t *local_ip, u16_t local_port, const ip_addr_t *remote_ip,
                                           u16_t remote_port) {
    auto [first, last] = index().byTuple.equal_range(Tuple{*local_ip, *remote_ip, local_port, remote_port});
    tcp_pcb *waiting = nullptr;
    for (auto it = first; it != last; ++it) {
        // The first connection not in TIME_WAIT wins at once; otherwise the last TIME_WAIT one
        // seen is returned, or null when nothing matches.
        if (it->second->state != TIME_WAIT) return it->second;
        waiting = it->second;
    }
    return waiting;
}

extern "C" int burrowd_tcp_index_uses_port(u16_t local_port) { return index().portUses.count(local_port) != 0; }

extern "C" size_t burrowd_tcp_index_size(void) { return index().byTuple.size(); }
