#pragma once
// Links, addresses, routes and rules over rtnetlink (libmnl), in the network namespace of the thread
// that opened the socket. No command is ever run.

#include <libmnl/libmnl.h>

#include <cstdint>
#include <memory>
#include <string>

#include "support/ip.h"
#include "support/result.h"

namespace netd {

using burrowd::Error;
using burrowd::Result;
using burrowd::Status;

// The routing table and the mark of our own UDP socket: one number, as wg-quick uses it.
constexpr std::uint32_t kTable = 0x7665;
constexpr std::uint32_t kFwmark = kTable;
// Our two rules per family, ahead of the main table's (32766): the main table without its default
// routes, then everything not marked to our table.
constexpr std::uint32_t kSuppressPriority = 32100;
constexpr std::uint32_t kTunnelPriority = 32101;

class Netlink {
public:
    static Result<std::unique_ptr<Netlink>> open();
    ~Netlink();
    Netlink(const Netlink &) = delete;
    Netlink &operator=(const Netlink &) = delete;

    Status setLink(int index, int mtu, bool up);
    Status addAddress(int index, const burrowd::Prefix &prefix);
    Status addDefaultRoute(int family, int index);
    Status addRules(int family);
    // Removes our rules of both families; none being there is no failure.
    Status deleteRules();
    // Removes every route of our table, both families.
    Status flushTable();
    // Removes a link by name; none by that name is no failure.
    Status deleteLink(const std::string &name);

private:
    explicit Netlink(mnl_socket *socket);
    // Sends one request and waits for its acknowledgement; the error's text names what.
    Status request(nlmsghdr *message, const std::string &what, bool missingIsFine = false);
    Status rule(int type, int family, bool suppress, const std::string &what, bool missingIsFine);
    mnl_socket *socket_;
    unsigned portId_;
    unsigned sequence_ = 1;
    int lastError_ = 0;
};

// net.ipv4.conf.all.src_valid_mark of this thread's namespace.
Result<std::string> readSrcValidMark();
Status writeSrcValidMark(const std::string &value);

} // namespace netd
