/*
 * Brings a tunnel up on the host and takes it down again. steps() journals each change before
 * making it, so that cleanup() can reverse whatever the journal names, whether it runs from undo()
 * or after a crash. up() first undoes any earlier state, then runs steps() and undoes again on
 * failure. down() and drop() differ only in whether a kill switch's nftables table survives.
 * record_ mirrors the journal; rules_, owner_ and interface_ describe the running tunnel, and
 * helper_ tells whether one runs, so setKillSwitch() can also change a table that a dropped or
 * crashed run left behind.
 */
#include "system_tunnel.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#include "kill_switch_rules.h"
#include "netlink.h"
#include "nftables.h"
#include "resolv_conf.h"
#include "resolved.h"
#include "tun_device.h"

namespace netd {
namespace {

using burrowd::Error;
using burrowd::Status;

void log(const std::string &text) { std::fprintf(stderr, "velto-netd: %s\n", text.c_str()); }

Failure systemFailure(const Error &error) { return Failure{"system", error.text}; }

// Makes one dual-stack socket (IPV6_V6ONLY off) that reaches both IPv4 and IPv6 endpoints. It
// carries kFwmark so packet rules can tell its traffic apart, and it is bound to any address on a
// kernel-chosen port.
burrowd::Result<int> markedUdpSocket() {
    const int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Error{std::string("UDP socket: ") + std::strerror(errno)};
    const int off = 0;
    const std::uint32_t mark = kFwmark;
    sockaddr_in6 any{};
    any.sin6_family = AF_INET6;
    any.sin6_addr = in6addr_any;
    if (::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_MARK, &mark, sizeof mark) != 0 ||
        ::bind(fd, reinterpret_cast<sockaddr *>(&any), sizeof any) != 0) {
        // errno is saved first because close() may overwrite it.
        const int saved = errno;
        ::close(fd);
        return Error{std::string("UDP socket: ") + std::strerror(saved)};
    }
    return fd;
}

// In automatic mode, systemd-resolved is used only when resolvedRuns() reports it running;
// otherwise the resolv.conf file is used.
bool useResolved(DnsMode mode) { return mode == DnsMode::resolved || (mode == DnsMode::automatic && resolvedRuns()); }

// The kill switch's table through nftables, whose errors are exceptions.
Status nft(const std::function<void()> &step) {
    // Turns a thrown exception into an error Status, so nftables steps chain like the others.
    try {
        step();
        return {};
    } catch (const std::exception &e) {
        return Error{std::string("kill switch: ") + e.what()};
    }
}

// With no interface, the table names no device; that form is journaled, and it is applied before
// the device exists.
KillSwitch killSwitchFor(const Plan &plan, std::optional<std::string> interface) {
    KillSwitch value;
    value.interface = std::move(interface);
    value.endpoints = plan.endpoints;
    for (const auto &prefix : plan.addresses) value.tunnelAddresses.push_back(prefix.address);
    value.dns = plan.dns;
    value.allowLan = plan.allowLan;
    return value;
}

} // namespace

Status cleanup(const SystemOptions &options, bool keepKillSwitch) {
    Journal journal(options.stateDir);
    ResolvConf resolv(options.resolvConf, journal.resolvBackup());
    const auto record = journal.load();
    // With no journal record and no resolv.conf backup there is nothing to undo, and the result is
    // ok.
    if (!record && !resolv.saved()) return {};
    Status first;
    // keep logs every failure but remembers only the first one, which is returned; the remaining
    // steps still run.
    const auto keep = [&](Status status) {
        if (!status) log("cleanup: " + status.error().text);
        if (!status && first) first = status;
    };
    keep(resolv.restore());
    if (record) {
        if (record->resolvedLink > 0) keep(resolvedRevertLink(record->resolvedLink));
        auto netlink = Netlink::open();
        if (!netlink) {
            keep(netlink.error());
        } else {
            if (record->routing) {
                keep((*netlink)->deleteRules());
                keep((*netlink)->flushTable());
            }
            if (!record->interface.empty()) keep((*netlink)->deleteLink(record->interface));
        }
        // Puts back the value that was read before the tunnel set it to 1.
        if (record->srcValidMark) keep(writeSrcValidMark(*record->srcValidMark));
    }
    const std::string killSwitch = record ? record->killSwitch : std::string();
    // The table is applied again from its journaled, device-free text, and the journal is
    // rewritten to hold only it. If an earlier step failed, for example a route flush, first holds
    // that error and the journal is left whole, so a later cleanup can try again.
    if (keepKillSwitch && !killSwitch.empty()) {
        keep(nft([&] { nftables::apply(killSwitch); }));
        Record rest;
        rest.killSwitch = killSwitch;
        rest.killSwitchRules = record->killSwitchRules;
        rest.killSwitchOwner = record->killSwitchOwner;
        if (first) keep(journal.save(rest));
        return first;
    }
    if (!killSwitch.empty()) keep(nft([] { nftables::remove(); }));
    // The journal is cleared only when every step succeeded.
    if (first) journal.clear();
    return first;
}

SystemTunnel::SystemTunnel(SystemOptions options) : options_(std::move(options)), journal_(options_.stateDir) {
    // A table that a killed run left (cleanup() put it back) is the lingering one, with its owner.
    if (auto record = journal_.load(); record && !record->killSwitch.empty()) record_ = *record;
}

SystemTunnel::~SystemTunnel() { down(); }

std::variant<Connected, Failure> SystemTunnel::up(const Plan &plan) {
    // A kill switch that stays wanted is replaced in one step later, never lifted in between.
    undo(plan.killSwitch);
    // A failure is undone again, and a wanted kill switch's table is kept, so the tunnel fails
    // closed.
    auto result = steps(plan);
    if (std::holds_alternative<Failure>(result)) undo(plan.killSwitch);
    return result;
}

std::variant<Connected, Failure> SystemTunnel::steps(const Plan &plan) {
    auto user = lookUpUser(options_.user);
    if (!user) return systemFailure(user.error());
    // rules_ and owner_ are set first, so setKillSwitch() sees this tunnel's peers while it runs.
    rules_ = killSwitchFor(plan, std::nullopt);
    owner_ = plan.owner;
    record_ = Record{};
    Record &record = record_;
    if (plan.killSwitch) {
        record.killSwitch = killSwitchRuleset(rules_);
        record.killSwitchRules = rules_;
        record.killSwitchOwner = plan.owner;
    }
    // A record first: from here on a crash leaves something to look at.
    if (auto status = journal_.save(record); !status) return systemFailure(status.error());
    if (plan.killSwitch) {
        // The kill switch goes in before the device exists, so nothing leaves outside the tunnel
        // while it is being built.
        if (auto status = nft([&] { nftables::apply(record.killSwitch); }); !status)
            return systemFailure(status.error());
    }

    auto tun = createTun();
    if (!tun) return systemFailure(tun.error());
    // Stored at once, so undo() closes it if a later step fails.
    tunFd_ = tun->fd;
    record.interface = tun->name;
    if (auto status = journal_.save(record); !status) return systemFailure(status.error());

    auto netlink = Netlink::open();
    if (!netlink) return systemFailure(netlink.error());
    Netlink &nl = **netlink;
    // The MTU is set with the link down, the addresses are added, and then the link is brought up.
    if (auto status = nl.setLink(tun->index, plan.mtu, false); !status) return systemFailure(status.error());
    for (const auto &prefix : plan.addresses) {
        if (auto status = nl.addAddress(tun->index, prefix); !status) return systemFailure(status.error());
    }
    if (auto status = nl.setLink(tun->index, plan.mtu, true); !status) return systemFailure(status.error());

    auto udp = markedUdpSocket();
    if (!udp) return systemFailure(udp.error());
    udpFd_ = *udp;

    helper_ = std::make_unique<HelperProcess>();
    // Both descriptors, the user, the config and the ready timeout go to the helper; its failure
    // is reported as "helper" rather than "system".
    if (auto status = helper_->start(options_.burrowd, *user, tunFd_, udpFd_, plan.config, options_.readyTimeout);
        !status)
        return Failure{"helper", status.error().text};
    // burrowd holds its own copies; ours would keep the device alive after burrowd's end.
    ::close(tunFd_);
    ::close(udpFd_);
    tunFd_ = udpFd_ = -1;
    interface_ = tun->name;
    if (plan.killSwitch) {
        // Now that the device is known, the applied table names it; the journal keeps the
        // device-free text.
        const std::string text = killSwitchRuleset(killSwitchFor(plan, tun->name));
        if (auto status = nft([&] { nftables::apply(text); }); !status) return systemFailure(status.error());
    }

    // The current value is journaled together with routing before either changes, so cleanup() can
    // restore the value and remove the rules and routing table.
    auto mark = readSrcValidMark();
    if (!mark) return systemFailure(mark.error());
    record.srcValidMark = *mark;
    record.routing = true;
    if (auto status = journal_.save(record); !status) return systemFailure(status.error());
    // The value is written only when it is not already 1.
    if (*mark != "1") {
        if (auto status = writeSrcValidMark("1"); !status) return systemFailure(status.error());
    }
    for (const int family : {AF_INET, AF_INET6}) {
        if (auto status = nl.addDefaultRoute(family, tun->index); !status) return systemFailure(status.error());
    }
    for (const int family : {AF_INET, AF_INET6}) {
        if (auto status = nl.addRules(family); !status) return systemFailure(status.error());
    }

    // With no DNS servers in the plan, resolver settings are left alone.
    if (!plan.dns.empty()) {
        if (useResolved(options_.dns)) {
            // The link is journaled before it is set, so cleanup() reverts it.
            record.resolvedLink = tun->index;
            if (auto status = journal_.save(record); !status) return systemFailure(status.error());
            if (auto status = resolvedSetLink(tun->index, plan.dns); !status) return systemFailure(status.error());
        } else {
            // The backup sits in the journal's state folder, which is where cleanup() restores it
            // from.
            ResolvConf resolv(options_.resolvConf, journal_.resolvBackup());
            if (auto status = resolv.replace(plan.dns); !status)
                return systemFailure(Error{"DNS: " + status.error().text});
        }
    }
    return Connected{tun->name, plan.mtu};
}

void SystemTunnel::down() { undo(false); }

void SystemTunnel::drop() { undo(true); }

std::optional<KillSwitchState> SystemTunnel::killSwitch() const {
    if (record_.killSwitch.empty()) return std::nullopt;
    return KillSwitchState{record_.killSwitchOwner, record_.killSwitchRules.allowLan};
}

std::optional<Failure> SystemTunnel::setKillSwitch(std::optional<bool> allowLan) {
    // Only a live helper counts as a running tunnel.
    const bool running = helper_ != nullptr;
    if (!allowLan) {
        if (record_.killSwitch.empty()) return std::nullopt;
        if (auto status = nft([] { nftables::remove(); }); !status) return systemFailure(status.error());
        record_.killSwitch.clear();
        record_.killSwitchRules = KillSwitch{};
        record_.killSwitchOwner = 0;
        // With no tunnel, the table was all the journal held, so the journal is cleared rather
        // than saved.
        if (!running) {
            journal_.clear();
            return std::nullopt;
        }
        if (auto status = journal_.save(record_); !status) return systemFailure(status.error());
        return std::nullopt;
    }
    // The running tunnel's peers and addresses, or those of the table that outlived it.
    KillSwitch rules = running ? rules_ : record_.killSwitchRules;
    // The journaled rules stay device-free; the device is added only to the text that is applied.
    rules.interface.reset();
    rules.allowLan = *allowLan;
    Record changed = record_;
    changed.killSwitch = killSwitchRuleset(rules);
    changed.killSwitchRules = rules;
    // A running tunnel's table takes that tunnel's owner; a lingering table keeps its own owner.
    if (running) changed.killSwitchOwner = owner_;
    // Journaled first, as every step: a crash in between leaves it to be put back.
    if (auto status = journal_.save(changed); !status) return systemFailure(status.error());
    if (running) rules.interface = interface_;
    const std::string text = killSwitchRuleset(rules);
    // If nftables fails, the previous record is saved back, so the journal matches the table that
    // is still in.
    if (auto status = nft([&] { nftables::apply(text); }); !status) {
        if (auto restored = journal_.save(record_); !restored) log(restored.error().text);
        return systemFailure(status.error());
    }
    // record_ changes only once the new table is in.
    record_ = std::move(changed);
    return std::nullopt;
}

void SystemTunnel::undo(bool keepKillSwitch) {
    // DNS, rules and routes go while burrowd still runs, so that nothing leaks past a dying tunnel.
    if (auto status = cleanup(options_, keepKillSwitch); !status) log(status.error().text);
    // burrowd stops only after cleanup. The descriptors are closed here in case steps() failed
    // before handing them over.
    if (helper_) {
        helper_->stop();
        helper_.reset();
    }
    if (tunFd_ >= 0) ::close(tunFd_);
    if (udpFd_ >= 0) ::close(udpFd_);
    tunFd_ = udpFd_ = -1;
    interface_.reset();
    // What cleanup() kept: a kill switch's table and its owner, or nothing.
    record_ = journal_.load().value_or(Record{});
}

std::optional<std::string> SystemTunnel::ended() {
    if (!helper_) return std::nullopt;
    // Nothing happens while the helper runs. Once it reports its end, helper_ is reset before
    // undo(), so undo() does not stop it again.
    auto reason = helper_->ended();
    if (!reason) return std::nullopt;
    helper_.reset();
    // A kill switch stays after a drop: nothing leaves until disconnect.
    undo(true);
    return reason;
}

} // namespace netd
