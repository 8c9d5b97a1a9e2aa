/*
 * Tests the command-line parser and the usage text. A table of argument lists goes through
 * parseCommandLine, and each row either gives the command, argument and json/latency flags it must
 * yield or, as std::nullopt, requires a rejection. A second test requires every command to appear
 * in usage() and, apart from flags, to parse.
 */
#include "command_line.h"

#include <gtest/gtest.h>

namespace velto::cli {
namespace {

TEST(CommandLine, ReadsWhatEachCommandTakesAndNothingElse) {
    // The rows pin the grammar: select, login-email, socks-fallback, killswitch and lan take
    // exactly one argument, only status and locations take --json, and only locations takes
    // --latency, in either order. A repeated or misspelt flag, a capitalised command and an empty
    // list are rejected.
    struct Case {
        QStringList arguments;
        // Positional fields run command, argument, json, latency, as the two --latency rows show.
        std::optional<CommandLine> expected;
    } cases[] = {
        {{"status"}, CommandLine{"status", {}, false, false}},
        {{"status", "--json"}, CommandLine{"status", {}, true, false}},
        {{"locations", "--json"}, CommandLine{"locations", {}, true, false}},
        {{"locations", "--latency", "--json"}, CommandLine{"locations", {}, true, true}},
        {{"locations", "--json", "--latency"}, CommandLine{"locations", {}, true, true}},
        {{"select", "Germany"}, CommandLine{"select", "Germany", false, false}},
        {{"login-email", "a@b.c"}, CommandLine{"login-email", "a@b.c", false, false}},
        {{"diagnostics"}, CommandLine{"diagnostics", {}, false, false}},
        {{"connect"}, CommandLine{"connect", {}, false, false}},
        {{"socks-fallback", "off"}, CommandLine{"socks-fallback", "off", false, false}},
        {{"socks-fallback"}, std::nullopt},
        {{"socks-fallback", "--json"}, std::nullopt},
        {{"killswitch", "on"}, CommandLine{"killswitch", "on", false, false}},
        {{"lan", "off"}, CommandLine{"lan", "off", false, false}},
        {{"disconnect"}, CommandLine{"disconnect", {}, false, false}},
        {{"killswitch"}, std::nullopt},
        {{"lan", "on", "off"}, std::nullopt},
        {{"killswitch", "--json"}, std::nullopt},
        {{"disconnect", "now"}, std::nullopt},
        {{"status", "--latency"}, std::nullopt},
        {{}, std::nullopt},
        {{"no-such-command"}, std::nullopt},
        {{"Status"}, std::nullopt},
        {{"select"}, std::nullopt},
        {{"select", "Germany", "France"}, std::nullopt},
        {{"select", "--json"}, std::nullopt},
        {{"status", "extra"}, std::nullopt},
        {{"status", "--json", "--json"}, std::nullopt},
        {{"locations", "--jsno"}, std::nullopt},
        {{"connect", "--json"}, std::nullopt},
        {{"logout", "now"}, std::nullopt},
    };
    for (const Case &c : cases) {
        const std::optional<CommandLine> line = parseCommandLine(c.arguments);
        // ASSERT stops at the first acceptance mismatch and names the row by its joined arguments,
        // so the dereferences below never meet an empty optional.
        ASSERT_EQ(line.has_value(), c.expected.has_value()) << c.arguments.join(' ').toStdString();
        if (!line) continue;
        EXPECT_EQ(line->command, c.expected->command);
        EXPECT_EQ(line->argument, c.expected->argument);
        EXPECT_EQ(line->json, c.expected->json);
        EXPECT_EQ(line->latency, c.expected->latency);
    }
}

TEST(CommandLine, TheUsageListsEveryCommand) {
    for (const char *command :
         {"status", "locations", "select", "connect", "probe", "login-email", "login-telegram", "logout", "diagnostics",
          "socks-fallback", "killswitch", "lan", "disconnect", "--version"}) {
        // Each entry must sit after two spaces and before one, as in "  lan ", not merely occur
        // somewhere in the text.
        EXPECT_TRUE(usage().contains(QStringLiteral("  ") + QLatin1String(command) + u' ')) << command;
        // Each command must parse either bare or with the single argument "x", which covers both
        // the commands without an argument and those that need one.
        if (!QLatin1String(command).startsWith('-'))
            EXPECT_TRUE(parseCommandLine({command}) || parseCommandLine({command, "x"}));
    }
}

} // namespace
} // namespace velto::cli
