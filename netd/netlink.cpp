/*
 * Speaks rtnetlink through one libmnl socket to set up and tear down the tunnel's link, its
 * addresses, a default route in table kTable and the policy rules that steer traffic into that
 * table. It also reads and writes the src_valid_mark sysctl. Each change goes through request(),
 * which stamps a new sequence number, asks for an acknowledgement and reads replies until the
 * kernel acknowledges. The errno of the last failed reply is kept in lastError_, so deleteRules
 * can tell "nothing left" apart from a real error. flushTable lists every route, keeps those in
 * kTable and sends each one back as a deletion.
 */
#include "netlink.h"

#include <fcntl.h>
#include <linux/fib_rules.h>
#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace netd {
namespace {

constexpr const char *kSrcValidMark = "/proc/sys/net/ipv4/conf/all/src_valid_mark";

std::string errnoText(int number) { return std::strerror(number); }

// to_bytes yields the address in network byte order: 4 bytes for IPv4 and 16 for IPv6, which is
// the attribute's payload.
void putAddress(nlmsghdr *message, std::uint16_t type, const asio::ip::address &address) {
    if (address.is_v4()) {
        const auto bytes = address.to_v4().to_bytes();
        mnl_attr_put(message, type, bytes.size(), bytes.data());
    } else {
        const auto bytes = address.to_v6().to_bytes();
        mnl_attr_put(message, type, bytes.size(), bytes.data());
    }
}

} // namespace

Result<std::unique_ptr<Netlink>> Netlink::open() {
    // SOCK_CLOEXEC keeps this socket from being inherited by any program the daemon executes.
    mnl_socket *socket = mnl_socket_open2(NETLINK_ROUTE, SOCK_CLOEXEC);
    if (!socket) return Error{"netlink: " + errnoText(errno)};
    // MNL_SOCKET_AUTOPID lets the kernel choose the port id. It is read back at construction so
    // replies can be matched to this socket.
    if (mnl_socket_bind(socket, 0, MNL_SOCKET_AUTOPID) < 0) {
        const int saved = errno;
        mnl_socket_close(socket);
        return Error{"netlink: " + errnoText(saved)};
    }
    return std::unique_ptr<Netlink>(new Netlink(socket));
}

Netlink::Netlink(mnl_socket *socket) : socket_(socket), portId_(mnl_socket_get_portid(socket)) {}

Netlink::~Netlink() { mnl_socket_close(socket_); }

Status Netlink::request(nlmsghdr *message, const std::string &what, bool missingIsFine) {
    // With NLM_F_ACK the kernel answers even a success with an error message carrying 0, which
    // mnl_cb_run turns into MNL_CB_STOP; without it this loop would wait for a reply that never
    // comes.
    message->nlmsg_flags |= NLM_F_REQUEST | NLM_F_ACK;
    // mnl_cb_run checks each reply against this sequence number and the port id.
    message->nlmsg_seq = ++sequence_;
    if (mnl_socket_sendto(socket_, message, message->nlmsg_len) < 0) return Error{what + ": " + errnoText(errno)};
    std::vector<char> buffer(MNL_SOCKET_BUFFER_SIZE);
    for (;;) {
        const ssize_t got = mnl_socket_recvfrom(socket_, buffer.data(), buffer.size());
        if (got < 0) return Error{what + ": " + errnoText(errno)};
        const int result =
            mnl_cb_run(buffer.data(), static_cast<std::size_t>(got), sequence_, portId_, nullptr, nullptr);
        if (result == MNL_CB_ERROR) {
            lastError_ = errno;
            // For removals, a target that is already gone (ENOENT, ENODEV or ESRCH) counts as
            // success.
            if (missingIsFine && (lastError_ == ENOENT || lastError_ == ENODEV || lastError_ == ESRCH)) return {};
            return Error{what + ": " + errnoText(lastError_)};
        }
        // MNL_CB_OK means the reply is not finished yet, so the loop receives again.
        if (result == MNL_CB_STOP) return {};
    }
}

Status Netlink::setLink(int index, int mtu, bool up) {
    std::vector<char> buffer(MNL_SOCKET_BUFFER_SIZE);
    nlmsghdr *message = mnl_nlmsg_put_header(buffer.data());
    message->nlmsg_type = RTM_NEWLINK;
    auto *link = static_cast<ifinfomsg *>(mnl_nlmsg_put_extra_header(message, sizeof(ifinfomsg)));
    link->ifi_family = AF_UNSPEC;
    link->ifi_index = index;
    // ifi_change limits the update to the IFF_UP bit. For example, up=false sends flags 0 under
    // that mask and brings the link down while leaving its other flags alone; the MTU is set in
    // the same message.
    link->ifi_change = IFF_UP;
    link->ifi_flags = up ? IFF_UP : 0;
    mnl_attr_put_u32(message, IFLA_MTU, static_cast<std::uint32_t>(mtu));
    return request(message, "link settings");
}

Status Netlink::addAddress(int index, const burrowd::Prefix &prefix) {
    std::vector<char> buffer(MNL_SOCKET_BUFFER_SIZE);
    nlmsghdr *message = mnl_nlmsg_put_header(buffer.data());
    message->nlmsg_type = RTM_NEWADDR;
    // NLM_F_EXCL makes an address that already exists fail instead of being silently replaced.
    message->nlmsg_flags = NLM_F_CREATE | NLM_F_EXCL;
    auto *address = static_cast<ifaddrmsg *>(mnl_nlmsg_put_extra_header(message, sizeof(ifaddrmsg)));
    address->ifa_family = prefix.address.is_v4() ? AF_INET : AF_INET6;
    address->ifa_prefixlen = static_cast<unsigned char>(prefix.bits);
    address->ifa_index = static_cast<unsigned>(index);
    address->ifa_scope = RT_SCOPE_UNIVERSE;
    putAddress(message, IFA_LOCAL, prefix.address);
    // IFA_LOCAL and IFA_ADDRESS are the same, so no separate peer address is configured.
    putAddress(message, IFA_ADDRESS, prefix.address);
    // No duplicate detection: a point-to-point tunnel has no neighbours, and a tentative address could not be used yet.
    if (prefix.address.is_v6()) mnl_attr_put_u32(message, IFA_FLAGS, IFA_F_NODAD);
    return request(message, "address " + prefix.address.to_string() + "/" + std::to_string(prefix.bits));
}

Status Netlink::addDefaultRoute(int family, int index) {
    std::vector<char> buffer(MNL_SOCKET_BUFFER_SIZE);
    nlmsghdr *message = mnl_nlmsg_put_header(buffer.data());
    message->nlmsg_type = RTM_NEWROUTE;
    message->nlmsg_flags = NLM_F_CREATE | NLM_F_EXCL;
    auto *route = static_cast<rtmsg *>(mnl_nlmsg_put_extra_header(message, sizeof(rtmsg)));
    route->rtm_family = static_cast<unsigned char>(family);
    // The table goes in RTA_TABLE, which holds 32 bits; the one-byte rtm_table field stays
    // unspecified.
    route->rtm_table = RT_TABLE_UNSPEC;
    route->rtm_protocol = RTPROT_STATIC;
    // There is no destination or gateway, so this is a default route straight out of the device at
    // link scope.
    route->rtm_scope = RT_SCOPE_LINK;
    route->rtm_type = RTN_UNICAST;
    mnl_attr_put_u32(message, RTA_TABLE, kTable);
    mnl_attr_put_u32(message, RTA_OIF, static_cast<std::uint32_t>(index));
    return request(message, family == AF_INET ? "IPv4 default route" : "IPv6 default route");
}

// Both adding and removing are built here, so a deletion carries the same attributes as the rule
// it must match.
Status Netlink::rule(int type, int family, bool suppress, const std::string &what, bool missingIsFine) {
    std::vector<char> buffer(MNL_SOCKET_BUFFER_SIZE);
    nlmsghdr *message = mnl_nlmsg_put_header(buffer.data());
    message->nlmsg_type = static_cast<std::uint16_t>(type);
    if (type == RTM_NEWRULE) message->nlmsg_flags = NLM_F_CREATE | NLM_F_EXCL;
    auto *header = static_cast<fib_rule_hdr *>(mnl_nlmsg_put_extra_header(message, sizeof(fib_rule_hdr)));
    header->family = static_cast<unsigned char>(family);
    header->action = FR_ACT_TO_TBL;
    // Looks up the main table but ignores any route with a prefix length of 0 or less. Main's
    // default route is thus skipped while its more specific routes still apply.
    if (suppress) {
        header->table = RT_TABLE_MAIN;
        mnl_attr_put_u32(message, FRA_TABLE, RT_TABLE_MAIN);
        mnl_attr_put_u32(message, FRA_SUPPRESS_PREFIXLEN, 0);
        mnl_attr_put_u32(message, FRA_PRIORITY, kSuppressPriority);
    } else {
        header->table = RT_TABLE_UNSPEC;
        // Inverted: packets that do not carry kFwmark go to the tunnel's table. Marked packets
        // fall through to the later rules.
        header->flags = FIB_RULE_INVERT;
        mnl_attr_put_u32(message, FRA_TABLE, kTable);
        mnl_attr_put_u32(message, FRA_FWMARK, kFwmark);
        mnl_attr_put_u32(message, FRA_FWMASK, 0xffffffff);
        mnl_attr_put_u32(message, FRA_PRIORITY, kTunnelPriority);
    }
    return request(message, what, missingIsFine);
}

Status Netlink::addRules(int family) {
    const std::string name = family == AF_INET ? "IPv4 " : "IPv6 ";
    // The main-table rule is added first; if it fails, the tunnel rule is not attempted.
    if (auto status = rule(RTM_NEWRULE, family, true, name + "rule for the main table", false); !status) return status;
    return rule(RTM_NEWRULE, family, false, name + "rule for the tunnel's table", false);
}

Status Netlink::deleteRules() {
    for (const int family : {AF_INET, AF_INET6}) {
        for (const bool suppress : {false, true}) {
            // A rule added twice (by a crash between two runs) is removed as often; bounded all the same.
            for (int i = 0; i < 8; ++i) {
                // missingIsFine stays false here so that ENOENT reaches lastError_ and ends the
                // loop once no copy remains.
                auto status = rule(RTM_DELRULE, family, suppress, "rule removal", false);
                if (!status) {
                    // EAFNOSUPPORT ends the loop for a family the kernel does not support, such as
                    // IPv6 when it is disabled.
                    if (lastError_ == ENOENT || lastError_ == EAFNOSUPPORT) break;
                    return status;
                }
            }
        }
    }
    return {};
}

namespace {

struct Collected {
    // Whole messages are copied, because the receive buffer is overwritten by each later read.
    std::vector<std::vector<char>> routes;
};

int collectRoute(const nlmsghdr *message, void *data) {
    const auto *route = static_cast<const rtmsg *>(mnl_nlmsg_get_payload(message));
    // rtm_table is only one byte, so an RTA_TABLE attribute, when present, overrides it below.
    std::uint32_t table = route->rtm_table;
    mnl_attr_parse(
        message, sizeof(rtmsg),
        [](const nlattr *attribute, void *found) {
            if (mnl_attr_get_type(attribute) == RTA_TABLE && mnl_attr_validate(attribute, MNL_TYPE_U32) >= 0)
                *static_cast<std::uint32_t *>(found) = mnl_attr_get_u32(attribute);
            return MNL_CB_OK;
        },
        &table);
    // Only routes in kTable are kept; routes in every other table are left untouched.
    if (table == kTable) {
        const char *bytes = reinterpret_cast<const char *>(message);
        static_cast<Collected *>(data)->routes.emplace_back(bytes, bytes + message->nlmsg_len);
    }
    return MNL_CB_OK;
}

} // namespace

Status Netlink::flushTable() {
    for (const int family : {AF_INET, AF_INET6}) {
        std::vector<char> buffer(MNL_SOCKET_BUFFER_SIZE);
        nlmsghdr *message = mnl_nlmsg_put_header(buffer.data());
        message->nlmsg_type = RTM_GETROUTE;
        // A dump has no acknowledgement; it ends with NLMSG_DONE, which mnl_cb_run reports as
        // MNL_CB_STOP.
        message->nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        message->nlmsg_seq = ++sequence_;
        auto *route = static_cast<rtmsg *>(mnl_nlmsg_put_extra_header(message, sizeof(rtmsg)));
        route->rtm_family = static_cast<unsigned char>(family);
        if (mnl_socket_sendto(socket_, message, message->nlmsg_len) < 0)
            return Error{"route list: " + errnoText(errno)};
        Collected collected;
        // Runs while replies return MNL_CB_OK; MNL_CB_STOP ends the loop, and MNL_CB_ERROR is
        // handled inside.
        for (int result = MNL_CB_OK; result > MNL_CB_STOP;) {
            const ssize_t got = mnl_socket_recvfrom(socket_, buffer.data(), buffer.size());
            if (got < 0) return Error{"route list: " + errnoText(errno)};
            result =
                mnl_cb_run(buffer.data(), static_cast<std::size_t>(got), sequence_, portId_, collectRoute, &collected);
            if (result == MNL_CB_ERROR) {
                // A family the kernel does not support has no routes to list, so it moves on to
                // the deletions.
                if (errno == EAFNOSUPPORT) break;
                return Error{"route list: " + errnoText(errno)};
            }
        }
        // Deletions start only after the dump has finished, because the same socket carries both
        // the dump and each deletion's acknowledgement.
        for (auto &bytes : collected.routes) {
            auto *old = reinterpret_cast<nlmsghdr *>(bytes.data());
            old->nlmsg_type = RTM_DELROUTE;
            // The dumped message already carries every attribute that identifies the route. Its
            // type becomes a deletion, and its flags are cleared so that request() sets only
            // REQUEST and ACK.
            old->nlmsg_flags = 0;
            if (auto status = request(old, "route removal", true); !status) return status;
        }
    }
    return {};
}

Status Netlink::deleteLink(const std::string &name) {
    const unsigned index = ::if_nametoindex(name.c_str());
    // Index 0 means no interface of that name exists, so there is nothing to remove.
    if (index == 0) return {};
    std::vector<char> buffer(MNL_SOCKET_BUFFER_SIZE);
    nlmsghdr *message = mnl_nlmsg_put_header(buffer.data());
    message->nlmsg_type = RTM_DELLINK;
    auto *link = static_cast<ifinfomsg *>(mnl_nlmsg_put_extra_header(message, sizeof(ifinfomsg)));
    link->ifi_family = AF_UNSPEC;
    link->ifi_index = static_cast<int>(index);
    return request(message, "link removal " + name, true);
}

Result<std::string> readSrcValidMark() {
    const int fd = ::open(kSrcValidMark, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Error{std::string("src_valid_mark: ") + errnoText(errno)};
    char buffer[16];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    // An empty read is an error, so the value recorded for later restoring is never empty.
    if (got <= 0) return Error{"src_valid_mark: unreadable"};
    std::string value(buffer, static_cast<std::size_t>(got));
    while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
    return value;
}

Status writeSrcValidMark(const std::string &value) {
    const int fd = ::open(kSrcValidMark, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return Error{std::string("src_valid_mark: ") + errnoText(errno)};
    const bool ok = ::write(fd, value.data(), value.size()) == static_cast<ssize_t>(value.size());
    // errno is saved before close, which could change it.
    const int saved = errno;
    ::close(fd);
    if (!ok) return Error{std::string("src_valid_mark: ") + errnoText(saved)};
    return {};
}

} // namespace netd
