// velto-netd's steps on a real kernel, in a network namespace of the test's own: the TUN device,
// addresses, routes, rules and resolv.conf (a file in a temporary folder) are set up and taken down
// again, on success and on every failure, leaving the namespace's dumps as they were. burrowd is
// played by small shell scripts that run as nobody.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <net/if.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "helper_process.h"
#include "nftables.h"
#include "support/kill_switch_cases.h"
#include "support/namespace.h"
#include "support/netns.h"
#include "system_tunnel.h"

namespace netd::test {
namespace {

using namespace std::chrono_literals;

// The resolv.conf every test starts from, which expectUntouched expects back.
constexpr const char *kResolv = "nameserver 192.168.60.53\nsearch example\n";
constexpr const char *kReady = "#!/bin/sh\ncat >/dev/null\necho 'tun velto'\nexec sleep 300\n";

// The first missing requirement, or nothing when these tests can run.
std::optional<std::string> unavailable() {
    if (::geteuid() != 0) return "needs root for network namespaces";
    if (::access("/dev/net/tun", R_OK | W_OK) != 0) return "needs /dev/net/tun";
    if (::access("/usr/sbin/ip", X_OK) != 0) return "needs iproute2";
    return std::nullopt;
}

class SystemSteps : public testing::Test {
protected:
    void SetUp() override {
        if (const auto reason = unavailable()) {
            // Under CI a missing requirement fails instead of skipping; either macro returns from
            // SetUp before anything is built.
            if (burrowd::test::e2eRequired()) FAIL() << *reason << " (CI=true: these tests must run)";
            GTEST_SKIP() << *reason;
        }
        ns = std::make_unique<TestNamespace>();
        folder = std::make_unique<TempFolder>();
        ::mkdir((folder->path() + "/state").c_str(), 0700);
        options.stateDir = folder->path() + "/state";
        // Mode 0640 rather than write's default 0644, so a restore that recreated the file with
        // default permissions would show in expectUntouched.
        options.resolvConf = folder->write("resolv.conf", kResolv, 0640);
        options.dns = DnsMode::file;
        // Short, so HelperNeverReady fails within 3 s.
        options.readyTimeout = 3s;
        options.burrowd = folder->write("burrowd", kReady, 0755);
        // Link-local addresses and the like settle first.
        before = ns->dump();
        // Up to 20 more dumps, 50 ms apart (about 1 s), stopping once two in a row agree; before
        // ends as the last dump either way.
        for (int i = 0; i < 20; ++i) {
            std::this_thread::sleep_for(50ms);
            const std::string again = ns->dump();
            if (again == before) break;
            before = again;
        }
        // The plan each test connects with unless it changes a field; expectedKillSwitch assumes
        // these two addresses.
        plan.addresses = {burrowd::Prefix{asio::ip::make_address("10.9.0.2"), 32},
                          burrowd::Prefix{asio::ip::make_address("fd00:9::2"), 128}};
        plan.dns = {asio::ip::make_address("10.9.0.1"), asio::ip::make_address("fd00:9::1")};
        plan.mtu = 1420;
        plan.config = "[Interface]\nthe text burrowd reads\n";
    }

    // Nothing of ours is left: the namespace, resolv.conf and the state folder are as before.
    void expectUntouched(const std::string &name) {
        // Compared as exact text, so any leftover address, route, rule or link, or a changed
        // src_valid_mark, fails.
        EXPECT_EQ(ns->dump(), before) << name;
        EXPECT_EQ(readFile(options.resolvConf), kResolv) << name;
        struct stat info {};
        // lstat, so a symlink left in the file's place would be seen, not followed.
        ASSERT_EQ(::lstat(options.resolvConf.c_str(), &info), 0) << name;
        // 07777 keeps the permission bits and drops the file type.
        EXPECT_EQ(info.st_mode & 07777, 0640u) << name;
        EXPECT_TRUE(std::filesystem::is_empty(options.stateDir)) << name;
    }

    std::unique_ptr<TestNamespace> ns;
    std::unique_ptr<TempFolder> folder;
    SystemOptions options;
    Plan plan;
    std::string before;
};

TEST_F(SystemSteps, UpSetsEverythingAndDownRemovesItAll) {
    ns->run([&] {
        // Built on the namespace's thread, so every step the tunnel takes lands in the test
        // namespace.
        SystemTunnel tunnel(options);
        const auto result = tunnel.up(plan);
        ASSERT_TRUE(std::holds_alternative<Connected>(result)) << std::get<Failure>(result).message;
        EXPECT_EQ(std::get<Connected>(result).interface, "velto0");
        EXPECT_EQ(std::get<Connected>(result).mtu, 1420);
        const std::string during = ns->dump();
        // The device with the plan's MTU, both addresses, default routes in table 30309, the rule
        // that makes main ignore its default route and the one that sends unmarked traffic to that
        // table, and src_valid_mark turned on.
        for (const char *expected :
             {"velto0: <POINTOPOINT,MULTICAST,NOARP,UP,LOWER_UP> mtu 1420", "inet 10.9.0.2/32 scope global velto0",
              "inet6 fd00:9::2/128 scope global", "default dev velto0 table 30309 proto static scope link",
              "default dev velto0 table 30309 proto static metric 1024",
              "32100:\tfrom all lookup main suppress_prefixlength 0", "32101:\tnot from all fwmark 0x7665 lookup 30309",
              "== src_valid_mark 1"}) {
            EXPECT_NE(during.find(expected), std::string::npos) << expected << " in\n" << during;
        }
        // With DnsMode::file the plan's servers replace the original text, in order; down restores
        // it.
        EXPECT_EQ(readFile(options.resolvConf), "nameserver 10.9.0.1\nnameserver fd00:9::1\n");
        EXPECT_FALSE(std::filesystem::is_empty(options.stateDir)) << "the journal records what is set up";
        // A descriptor to wait on while the helper runs.
        EXPECT_GE(tunnel.watch(), 0);

        tunnel.down();
        expectUntouched("after down");
    });
}

// As velto-netd.service runs it: only the unit's capabilities, and no new privileges (which must not
// stop the drop to nobody). Both are this thread's own and go with it.
TEST_F(SystemSteps, TheServicesCapabilitiesAndNoNewPrivilegesSuffice) {
    ns->run([&] {
        // Set before the capability changes; the helper's later switch to nobody must still
        // succeed under it.
        ASSERT_EQ(::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0), 0);
        // Bit n stands for capability n; all five are below 32, so they fit the first data word.
        const unsigned kept =
            1u << CAP_NET_ADMIN | 1u << CAP_NET_RAW | 1u << CAP_SETUID | 1u << CAP_SETGID | 1u << CAP_KILL;
        for (int cap = 0; cap <= CAP_LAST_CAP; ++cap) {
            // Capabilities from 32 up are all dropped from the bounding set, since kept covers
            // only 0 to 31.
            if (cap >= 32 || !(kept & (1u << cap))) ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
        }
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        // Version 3 takes two words, for capabilities 0–31 and 32–63: effective and permitted are
        // the kept set, inheritable is empty, and the second word clears everything above 31.
        __user_cap_data_struct data[2]{{kept, kept, 0}, {0, 0, 0}};
        // capset changes only the calling thread, so these limits end with the lambda's thread.
        ASSERT_EQ(::syscall(SYS_capset, &header, data), 0);

        SystemTunnel tunnel(options);
        const auto result = tunnel.up(plan);
        ASSERT_TRUE(std::holds_alternative<Connected>(result)) << std::get<Failure>(result).message;
        // Dumps would run ip, which cannot enter the namespace with these capabilities.
        EXPECT_NE(::if_nametoindex("velto0"), 0u);
        EXPECT_EQ(readFile("/proc/sys/net/ipv4/conf/all/src_valid_mark"), "1\n");
        EXPECT_EQ(readFile(options.resolvConf), "nameserver 10.9.0.1\nnameserver fd00:9::1\n");
        const std::string children = "/proc/self/task/" + std::to_string(::gettid()) + "/children";
        EXPECT_NE(readFile(children), "") << "burrowd's stand-in runs";
        tunnel.down();
        EXPECT_EQ(::if_nametoindex("velto0"), 0u);
        EXPECT_EQ(readFile(children), "") << "the stand-in, another user's process, was stopped";
    });
    // Checked from the main thread, which still has the capabilities ip needs.
    expectUntouched("after down");
}

TEST_F(SystemSteps, TheNextFreeNameIsTakenAndAReplacedTunnelGoesFirst) {
    ns->run([&] {
        // A veth already named velto0 takes the first name.
        burrowd::test::mustRun(
            {"/usr/sbin/ip", "-n", ns->name(), "link", "add", "velto0", "type", "veth", "peer", "name", "vpeer0"});
        const std::string withDummy = ns->dump();
        SystemTunnel tunnel(options);
        // A second up replaces the first tunnel and still gets velto1, so the old device is gone
        // before a name is picked.
        for (int round = 0; round < 2; ++round) {
            const auto result = tunnel.up(plan);
            ASSERT_TRUE(std::holds_alternative<Connected>(result)) << std::get<Failure>(result).message;
            EXPECT_EQ(std::get<Connected>(result).interface, "velto1") << "round " << round;
        }
        tunnel.down();
        // down removes only what the tunnel made.
        EXPECT_EQ(ns->dump(), withDummy) << "a velto0 that is not ours stays";
        burrowd::test::mustRun({"/usr/sbin/ip", "-n", ns->name(), "link", "del", "velto0"}); // its peer goes with it
    });
    expectUntouched("after down");
}

TEST_F(SystemSteps, EveryFailedStepLeavesNothingBehind) {
    struct Case {
        // code is the Failure's category; message is text its message must contain.
        const char *name;
        std::string helper;
        bool resolvInMissingFolder;
        const char *code;
        const char *message;
    };
    // HelperMissing names a path that does not exist; DnsFails uses a ready helper but a
    // resolv.conf in a missing folder, so its failure is a system one.
    const Case cases[] = {
        {"HelperRefuses", "#!/bin/sh\ncat >/dev/null\necho 'ошибка: PrivateKey: плохой'\nexit 1\n", false, "helper",
         "ошибка: PrivateKey: плохой"},
        {"HelperEndsSilently", "#!/bin/sh\nexit 3\n", false, "helper", "burrowd ended without a word"},
        {"HelperNeverReady", "#!/bin/sh\nexec sleep 300\n", false, "helper", "not ready in 3 s"},
        {"HelperMissing", "", false, "helper", "burrowd ended without a word"},
        {"DnsFails", kReady, true, "system", "DNS: "},
    };
    for (const Case &c : cases) {
        // A copy per case, so one case's helper or resolv.conf path does not carry into the next.
        SystemOptions these = options;
        these.burrowd = c.helper.empty() ? folder->path() + "/none" : folder->write("helper", c.helper, 0755);
        if (c.resolvInMissingFolder) these.resolvConf = folder->path() + "/gone/resolv.conf";
        // A fresh namespace thread per case; an ASSERT failure ends only that lambda, and the loop
        // goes on.
        ns->run([&] {
            SystemTunnel tunnel(these);
            const auto result = tunnel.up(plan);
            ASSERT_TRUE(std::holds_alternative<Failure>(result)) << c.name;
            EXPECT_EQ(std::get<Failure>(result).code, c.code) << c.name;
            EXPECT_NE(std::get<Failure>(result).message.find(c.message), std::string::npos)
                << c.name << ": " << std::get<Failure>(result).message;
            // After a failure no helper is left to watch.
            EXPECT_EQ(tunnel.watch(), -1) << c.name;
        });
        expectUntouched(c.name);
    }
}

// A helper that ends before it reads its input is a failure to report, not a SIGPIPE that takes the
// daemon (or whoever called) down. More than a pipe holds, so the write is still waiting when it ends.
TEST_F(SystemSteps, AHelperThatEndsUnreadIsAFailureNotASignal) {
    // One descriptor passed for both the tun and the UDP slot.
    const int unused = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    ASSERT_GE(unused, 0);
    const std::string helper = folder->write("helper", "#!/bin/sh\nexit 3\n", 0755);
    for (const std::string &program : {helper, folder->path() + "/none"}) {
        HelperProcess process;
        // 1 MiB of input, more than a pipe holds, so the write still blocks when the helper ends.
        const auto started = process.start(program, HelperUser{}, unused, unused, std::string(1 << 20, 'x'), 3s);
        ASSERT_FALSE(started) << program;
        // The script that exits and the program that cannot start give the same text.
        EXPECT_EQ(started.error().text, "burrowd ended without a word") << program;
    }
    ::close(unused);
}

TEST_F(SystemSteps, TheHelperRunsAsNobodyWithOnlyItsDescriptorsAndTheConfigurationOnItsInput) {
    // The stand-in tells what it got in its error line.
    options.burrowd =
        folder->write("helper",
                      "#!/bin/sh\nextra=''\nfor n in 5 6 7 8 9; do [ -e /proc/$$/fd/$n ] && extra=\"$extra $n\"; done\n"
                      "echo \"ошибка: uid=$(id -u) gid=$(id -g) groups=$(id -G) args=$* tun=$(readlink /proc/$$/fd/3) "
                      "udp=$(readlink /proc/$$/fd/4 | cut -c1-7) extra=[$extra] input=$(tr '\\n' '|')\"\nexit 1\n",
                      0755);
    ns->run([&] {
        SystemTunnel tunnel(options);
        const auto result = tunnel.up(plan);
        ASSERT_TRUE(std::holds_alternative<Failure>(result));
        // All ids are nobody's, fd 3 leads to /dev/net/tun and fd 4 to a socket, extra=[] shows
        // nothing past fd 4 was inherited, and the input is plan.config exactly.
        EXPECT_EQ(std::get<Failure>(result).message,
                  "ошибка: uid=65534 gid=65534 groups=65534 args=--tun 3 4 - tun=/dev/net/tun udp=socket: extra=[] "
                  "input=[Interface]|the text burrowd reads|");
    });
    expectUntouched("after the refusal");
}

// As the daemon's loop does: wait on watch(), then ask. Bounded in time, not in turns: a talkative
// helper wakes the watch once per line it prints.
std::optional<std::string> waitForEnd(SystemTunnel &tunnel) {
    // A 20 s deadline rather than a count of wakeups.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        // No helper left to watch, so nothing more can end.
        if (tunnel.watch() < 0) return std::nullopt;
        pollfd readable{tunnel.watch(), POLLIN, 0};
        const int ready = ::poll(&readable, 1, 100);
        // A poll error gives up at once.
        if (ready < 0) return std::nullopt;
        if (ready == 0) continue;
        // A readable watch may only mean a printed line; ended() then returns nothing and the loop
        // waits again.
        if (auto reason = tunnel.ended()) return reason;
    }
    return std::nullopt;
}

TEST_F(SystemSteps, TheHelpersEndTakesEverythingDown) {
    const struct {
        const char *name;
        const char *afterReady;
    } cases[] = {
        {"quiet", "sleep 1\nexit 4\n"},
        // Far more than a pipe holds: unread, it would stop the helper at its next line.
        {"talkative", "i=0\nwhile [ $i -lt 4000 ]; do echo \"awg: one of many lines the device prints\"; i=$((i+1)); "
                      "done\nexit 4\n"},
    };
    for (const auto &c : cases) {
        // Both helpers connect first, then end with status 4 after their own tail.
        options.burrowd =
            folder->write(std::string("helper-") + c.name,
                          std::string("#!/bin/sh\ncat >/dev/null\necho 'tun velto'\n") + c.afterReady, 0755);
        ns->run([&] {
            SystemTunnel tunnel(options);
            const auto result = tunnel.up(plan);
            ASSERT_TRUE(std::holds_alternative<Connected>(result)) << std::get<Failure>(result).message;
            if (std::string_view(c.name) == "quiet") {
                // Checked at once, well inside the helper's one-second sleep.
                EXPECT_FALSE(tunnel.ended()) << "still running";
            }
            EXPECT_EQ(waitForEnd(tunnel), "burrowd ended with status 4") << c.name;
            // The end leaves no watch; expectUntouched then finds everything gone without a down
            // call.
            EXPECT_EQ(tunnel.watch(), -1) << c.name;
        });
        expectUntouched(std::string("after the helper's end: ") + c.name);
    }
}

// Called on the namespace's thread only.
Table ourTable() { return read(nftables::listJson()); }

// The two addresses are SetUp's and the rest the plan's; without an interface this is the blocking
// form used while not connected.
KillSwitch expectedKillSwitch(const Plan &plan, std::optional<std::string> interface) {
    return {std::move(interface), plan.endpoints, {ip("10.9.0.2"), ip("fd00:9::2")}, plan.dns, plan.allowLan};
}

TEST_F(SystemSteps, TheKillSwitchStaysAfterTheHelpersEndAndAFailedConnectAndGoesOnDown) {
    plan.killSwitch = true;
    plan.endpoints = {{ip("203.0.113.7"), 51820}, {ip("2001:db8::7"), 51820}};
    options.burrowd = folder->write("helper", "#!/bin/sh\ncat >/dev/null\necho 'tun velto'\nsleep 1\nexit 4\n", 0755);
    // The two forms' rule counts must differ, or the checks below could not tell them apart.
    const int connected = rulesIn(killSwitchRuleset(expectedKillSwitch(plan, "velto0")));
    const int blocking = rulesIn(killSwitchRuleset(expectedKillSwitch(plan, std::nullopt)));
    ASSERT_NE(connected, blocking);
    ns->run([&] {
        SystemTunnel tunnel(options);
        const auto result = tunnel.up(plan);
        ASSERT_TRUE(std::holds_alternative<Connected>(result)) << std::get<Failure>(result).message;
        Table table = ourTable();
        EXPECT_EQ(table.tables, 1);
        EXPECT_EQ(table.rules, connected) << "the rules name the device once it runs";

        // The helper exits after about a second; its end turns the table into the blocking form
        // instead of removing it.
        EXPECT_EQ(waitForEnd(tunnel), "burrowd ended with status 4");
        table = ourTable();
        EXPECT_EQ(table.tables, 1) << "a drop leaves the kill switch";
        EXPECT_EQ(table.rules, blocking);
        EXPECT_EQ(::if_nametoindex("velto0"), 0u);

        SystemOptions refusing = options;
        refusing.burrowd = folder->write("refusing", "#!/bin/sh\ncat >/dev/null\necho 'ошибка: нет'\nexit 1\n", 0755);
        // A second tunnel whose helper refuses; its failed up leaves the table as it was.
        SystemTunnel failing(refusing);
        ASSERT_TRUE(std::holds_alternative<Failure>(failing.up(plan)));
        EXPECT_EQ(ourTable().rules, blocking) << "a failed connect leaves it too";

        // down on that tunnel lifts the table although its up failed.
        failing.down();
        EXPECT_EQ(ourTable().tables, 0);
    });
    expectUntouched("after down");
}

TEST_F(SystemSteps, AfterACrashTheKillSwitchIsPutBackUntilCleanupLiftsIt) {
    plan.killSwitch = true;
    plan.allowLan = true;
    plan.endpoints = {{ip("203.0.113.7"), 51820}};
    const int blocking = rulesIn(killSwitchRuleset(expectedKillSwitch(plan, std::nullopt)));
    const std::string journal = options.stateDir + "/netd-state.json";
    ns->run([&] {
        std::string crashed;
        {
            // Leaving this scope destroys the tunnel and its table, as the ASSERT below confirms;
            // the journal saved while connected is what a daemon killed then would leave.
            SystemTunnel tunnel(options);
            const auto result = tunnel.up(plan);
            ASSERT_TRUE(std::holds_alternative<Connected>(result)) << std::get<Failure>(result).message;
            crashed = readFile(journal);
        }
        // The journal as the killed daemon left it, and no table (as after a flush by someone else).
        ASSERT_EQ(ourTable().tables, 0);
        // Written back, it makes the state folder look as if the daemon never cleaned up.
        std::ofstream(journal) << crashed;
        for (int start = 0; start < 2; ++start) {
            // With true, cleanup puts the blocking table back from the journal and keeps the
            // record; two calls still give one table.
            ASSERT_TRUE(cleanup(options, true)) << start;
            const Table table = ourTable();
            EXPECT_EQ(table.tables, 1) << start;
            EXPECT_EQ(table.rules, blocking) << start;
            EXPECT_FALSE(std::filesystem::is_empty(options.stateDir)) << "still recorded, start " << start;
        }
        // With false the table is lifted, and expectUntouched finds the state folder empty too.
        ASSERT_TRUE(cleanup(options, false));
        EXPECT_EQ(ourTable().tables, 0);
    });
    expectUntouched("after cleanup");
}

// The kill_switch request's steps: a running tunnel's table goes in, is rewritten and lifted at once; one
// that outlived its tunnel is known with its owner to the next daemon (from the journal), which rewrites
// or lifts it.
TEST_F(SystemSteps, TheKillSwitchChangesWhileConnectedAndAfterARestart) {
    plan.endpoints = {{ip("203.0.113.7"), 51820}};
    plan.owner = 1000;
    // Rule count for a given allowLan and interface, rendered by killSwitchRuleset.
    const auto rules = [&](bool lan, std::optional<std::string> interface) {
        Plan changed = plan;
        changed.allowLan = lan;
        return rulesIn(killSwitchRuleset(expectedKillSwitch(changed, std::move(interface))));
    };
    ASSERT_NE(rules(true, "velto0"), rules(false, "velto0"));
    const std::string journal = options.stateDir + "/netd-state.json";
    ns->run([&] {
        std::string left;
        {
            SystemTunnel tunnel(options);
            const auto result = tunnel.up(plan);
            ASSERT_TRUE(std::holds_alternative<Connected>(result)) << std::get<Failure>(result).message;
            // plan.killSwitch stays false, so up puts no table in.
            EXPECT_FALSE(tunnel.killSwitch());
            EXPECT_EQ(ourTable().tables, 0);
            const struct {
                std::optional<bool> allowLan;
                int tables, rules;
            } changes[] = {{true, 1, rules(true, "velto0")},
                           {false, 1, rules(false, "velto0")},
                           {std::nullopt, 0, 0},
                           {false, 1, rules(false, "velto0")}};
            for (const auto &change : changes) {
                EXPECT_FALSE(tunnel.setKillSwitch(change.allowLan));
                const Table table = ourTable();
                EXPECT_EQ(table.tables, change.tables);
                if (change.tables) {
                    EXPECT_EQ(table.rules, change.rules);
                }
                // killSwitch() holds a record exactly while a table is in, with plan.owner and the
                // last allowLan.
                EXPECT_EQ(tunnel.killSwitch().has_value(), change.allowLan.has_value());
                if (change.allowLan && tunnel.killSwitch()) {
                    EXPECT_EQ(tunnel.killSwitch()->owner, 1000u);
                    EXPECT_EQ(tunnel.killSwitch()->allowLan, *change.allowLan);
                }
            }
            // drop ends the tunnel but keeps the table, now in its blocking form.
            tunnel.drop();
            EXPECT_EQ(ourTable().rules, rules(false, std::nullopt)) << "the tunnel went, its table stays";
            left = readFile(journal);
        }
        // The journal as a killed daemon would have left it; the next start puts the table back first.
        std::ofstream(journal) << left;
        // cleanup restores the table; the next SystemTunnel reads the owner and allowLan from the
        // journal.
        ASSERT_TRUE(cleanup(options, true));
        SystemTunnel next(options);
        ASSERT_TRUE(next.killSwitch());
        EXPECT_EQ(next.killSwitch()->owner, 1000u);
        EXPECT_FALSE(next.killSwitch()->allowLan);
        // Rewriting needs no running tunnel: allowLan true now applies to the blocking form.
        EXPECT_FALSE(next.setKillSwitch(true));
        EXPECT_EQ(ourTable().rules, rules(true, std::nullopt)) << "rewritten from the journal's record of it";
        EXPECT_TRUE(next.killSwitch() && next.killSwitch()->allowLan);
        // Lifting removes both table and record, which empties the state folder.
        EXPECT_FALSE(next.setKillSwitch(std::nullopt));
        EXPECT_EQ(ourTable().tables, 0);
        EXPECT_FALSE(next.killSwitch());
    });
    expectUntouched("after the lingering table was lifted");
}

} // namespace
} // namespace netd::test
