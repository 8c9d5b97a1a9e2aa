// The kill switch's ruleset text, case by case, and the names it refuses to put in it.

#include <gtest/gtest.h>

#include "support/kill_switch_cases.h"

namespace netd::test {
namespace {

TEST(KillSwitchRules, RendersEachCase) {
    // Each case pairs a KillSwitch value with the exact ruleset text expected for it.
    for (const auto &c : killSwitchCases()) EXPECT_EQ(killSwitchRuleset(c.value), c.text) << c.name;
}

TEST(KillSwitchRules, RemovalWorksWhetherOrNotTheTableExists) {
    // Adding the table before deleting it gives the delete a table to remove, whether or not one
    // already existed.
    EXPECT_EQ(killSwitchRemoval(), "add table inet velto\ndelete table inet velto\n");
}

TEST(KillSwitchRules, RefusesWhatIsNoInterfaceName) {
    // Refused names: empty, a quote that would end the quoted name, a space, sixteen characters, a
    // semicolon and a newline.
    for (const std::string name : {"", "velto\" accept", "a b", "0123456789abcdef", "x;y", "tun\n0"}) {
        KillSwitch value;
        value.interface = name;
        EXPECT_THROW(killSwitchRuleset(value), std::invalid_argument) << name;
    }
    KillSwitch longest;
    // Fifteen characters is the longest name accepted, one short of the refused sixteen.
    longest.interface = "0123456789abcde";
    EXPECT_NE(killSwitchRuleset(longest).find("oifname \"0123456789abcde\" accept"), std::string::npos);
}

TEST(KillSwitchRules, LeavesTheScopeOfALinkLocalPeerOut) {
    KillSwitch value;
    // The zone "%1" must not reach the rule; only fe80::7 is named.
    value.endpoints = {{ip("fe80::7%1"), 51820}};
    EXPECT_NE(killSwitchRuleset(value).find("meta mark 0x00007665 ip6 daddr fe80::7 udp dport 51820 accept\n"),
              std::string::npos);
}

} // namespace
} // namespace netd::test
