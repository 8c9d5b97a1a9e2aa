/*
 * Matches the first argument against a fixed grammar table and checks the remaining words against
 * what that command accepts; any mismatch gives no command line. usage() returns the help text.
 */
#include "command_line.h"

#include <array>

namespace velto::cli {
namespace {

// One row per command: whether it needs exactly one positional argument, and which of --json and
// --latency it accepts.
struct Grammar {
    const char *command;
    bool takesArgument;
    bool takesJson;
    bool takesLatency = false;
};

constexpr std::array kGrammar{
    Grammar{"status", false, true},          Grammar{"locations", false, true, true},
    Grammar{"select", true, false},          Grammar{"connect", false, false},
    Grammar{"probe", false, false},          Grammar{"login-email", true, false},
    Grammar{"login-telegram", false, false}, Grammar{"logout", false, false},
    Grammar{"diagnostics", false, false},    Grammar{"socks-fallback", true, false},
    Grammar{"killswitch", true, false},      Grammar{"lan", true, false},
    Grammar{"disconnect", false, false},
};

} // namespace

std::optional<CommandLine> parseCommandLine(const QStringList &arguments) {
    if (arguments.isEmpty()) return std::nullopt;
    for (const Grammar &grammar : kGrammar) {
        // Only the first word selects the row; a word with no row, "--version" included, falls
        // through and gives none.
        if (arguments[0] != QLatin1String(grammar.command)) continue;
        CommandLine line{arguments[0], {}, false, false};
        bool hasArgument = false;
        for (const QString &word : arguments.mid(1)) {
            // Each flag may appear once and only for a command that accepts it, so "status --json
            // --json" and "select x --json" are rejected.
            if (word == QLatin1String("--json") && grammar.takesJson && !line.json) {
                line.json = true;
            } else if (word == QLatin1String("--latency") && grammar.takesLatency && !line.latency) {
                line.latency = true;
            } else if (grammar.takesArgument && !hasArgument && !word.startsWith(u'-')) {
                line.argument = word;
                hasArgument = true;
            } else {
                return std::nullopt;
            }
        }
        // A command that takes an argument fails without one: "select" alone gives none, while
        // "locations --latency --json" passes.
        if (grammar.takesArgument != hasArgument) return std::nullopt;
        return line;
    }
    return std::nullopt;
}

// Help text only; parsing reads kGrammar, so the two are kept in step by hand.
QString usage() {
    return QStringLiteral(
        "usage: velto COMMAND\n"
        "  status [--json]      sign-in, subscription, traffic, location, VPN state, and how the location\n"
        "                       connects now (system-wide, SOCKS only, proxy core, or why it cannot)\n"
        "  locations [--json]   the locations; * marks the current one\n"
        "  locations --latency [--json]\n"
        "                       the same with each location's latency (TCP connect or AmneziaWG handshake)\n"
        "  select NAME          make NAME the current location\n"
        "  connect              connect, report every state, stay until interrupted (Ctrl+C)\n"
        "  probe                check that the internet answers (204 from the check URL)\n"
        "  login-email EMAIL    sign in; the password is read from standard input\n"
        "  login-telegram       sign in through the Telegram bot: prints a link, waits for the confirmation\n"
        "  logout               sign out\n"
        "  socks-fallback on|off\n"
        "                       Linux: when velto-netd does not answer, AmneziaWG locations connect as a\n"
        "                       SOCKS proxy on 127.0.0.1:10900 (on, the default) or not at all (off)\n"
        "  killswitch on|off    Linux: block connections without VPN while the system-wide VPN is wanted, through\n"
        "                       drops and after the app quits, until a disconnect (default: on with velto-netd)\n"
        "  lan on|off           Linux: with the kill switch, allow the local network (default: off)\n"
        "  disconnect           end the system-wide VPN and lift the kill switch's block\n"
        "  diagnostics          print a report for support: version, system, state, the recent log (secrets hidden)\n"
        "  --version            print the version\n");
}

} // namespace velto::cli
