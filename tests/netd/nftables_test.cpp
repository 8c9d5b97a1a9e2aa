// The kill switch's table on a real kernel through libnftables, only ever in a network namespace of the
// test's own: each ruleset is accepted whole, a second one replaces the first, a broken one leaves the
// table as it was, and removing it leaves the namespace's other tables alone.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

#include "nftables.h"
#include "support/kill_switch_cases.h"
#include "support/namespace.h"
#include "support/netns.h"

namespace netd::test {
namespace {

std::optional<std::string> unavailable() {
    if (::geteuid() != 0) return "needs root for network namespaces";
    if (::access("/usr/sbin/ip", X_OK) != 0) return "needs iproute2";
    return std::nullopt;
}

class KillSwitchTable : public testing::Test {
protected:
    void SetUp() override {
        if (const auto reason = unavailable()) {
            if (burrowd::test::e2eRequired()) FAIL() << *reason << " (CI=true: these tests must run)";
            GTEST_SKIP() << *reason;
        }
        struct stat own {};
        ASSERT_EQ(::stat("/proc/thread-self/ns/net", &own), 0);
        machine = own.st_ino;
        ns = std::make_unique<TestNamespace>("nft");
    }

    // Every nft step goes through here: it runs only on a thread that is not in the machine's namespace.
    void inside(const std::function<void()> &function) {
        ns->run([&] {
            struct stat own {};
            if (::stat("/proc/thread-self/ns/net", &own) != 0 || own.st_ino == machine) {
                throw std::runtime_error("not inside the test's namespace");
            }
            function();
        });
    }

    Table list() {
        Table table;
        inside([&] { table = read(nftables::listJson()); });
        return table;
    }

    ino_t machine = 0; // the namespace the test started in
    std::unique_ptr<TestNamespace> ns;
};

TEST_F(KillSwitchTable, TheKernelAcceptsEachRuleset) {
    for (const auto &c : killSwitchCases()) {
        inside([&] { nftables::apply(c.text); });
        const Table table = list();
        EXPECT_EQ(table.tables, 1) << c.name;
        EXPECT_EQ(table.chains, (std::vector<std::string>{"output drop", "input drop"})) << c.name;
        EXPECT_EQ(table.rules, rulesIn(c.text)) << c.name;
    }
}

TEST_F(KillSwitchTable, ApplyingAgainReplacesTheTable) {
    const auto cases = killSwitchCases();
    const std::string &first = cases.front().text;
    const std::string &last = cases.back().text;
    ASSERT_NE(rulesIn(first), rulesIn(last));
    inside([&] {
        nftables::apply(first);
        nftables::apply(first);
    });
    Table table = list();
    EXPECT_EQ(table.tables, 1);
    EXPECT_EQ(table.rules, rulesIn(first));
    inside([&] { nftables::apply(last); });
    table = list();
    EXPECT_EQ(table.tables, 1);
    EXPECT_EQ(table.rules, rulesIn(last));
}

TEST_F(KillSwitchTable, ABrokenRulesetLeavesTheTableAsItWas) {
    const auto cases = killSwitchCases();
    const std::string &good = cases.front().text;
    inside([&] { nftables::apply(good); });
    // The replacement's first lines are fine: its last rule is not, and none of it may take effect.
    std::string broken = cases.back().text;
    broken.insert(broken.rfind("\t}\n}"), "\t\tudp dport 70000 accept\n");
    std::string message;
    inside([&] {
        try {
            nftables::apply(broken);
        } catch (const std::runtime_error &e) {
            message = e.what();
        }
    });
    // nft names the fault; the line it quotes is not always the right one.
    EXPECT_NE(message.find("out of range"), std::string::npos) << message;
    const Table table = list();
    EXPECT_EQ(table.tables, 1);
    EXPECT_EQ(table.rules, rulesIn(good));
}

TEST_F(KillSwitchTable, RemovingLeavesNoTableAndTheOthersAlone) {
    inside([&] {
        nftables::apply("table ip someone_else {\n\tchain c {\n\t\ttype filter hook output priority 10;\n\t}\n}\n");
        nftables::remove(); // none of ours yet
        nftables::apply(killSwitchCases().front().text);
        nftables::remove();
    });
    Table table = list();
    EXPECT_EQ(table.tables, 0);
    EXPECT_EQ(table.rules, 0);
    EXPECT_EQ(table.others, (std::vector<std::string>{"ip someone_else"}));
    inside([] { nftables::remove(); });
    EXPECT_EQ(list().tables, 0);
}

} // namespace
} // namespace netd::test
