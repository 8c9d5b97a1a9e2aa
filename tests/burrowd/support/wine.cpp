/*
 * Reads the JSON file a Wine session left, exports its prefix and display into this process's
 * environment so that child processes started later inherit them, and builds command lines that
 * put the wine program in front of a Windows program.
 */
#include "support/wine.h"

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

namespace burrowd::test {

std::variant<WineProgram, std::string> useWineSession(const std::string &sessionFile) {
    std::ifstream file(sessionFile);
    if (!file) return std::string("no Wine session (Wine or Xvfb is missing)");
    // Parsing without exceptions marks malformed JSON as discarded, which turns into the "did not
    // start" reason.
    const auto session = nlohmann::json::parse(file, nullptr, false);
    if (session.is_discarded() || !session.contains("display") || !session["display"].is_string())
        return std::string("the Wine session did not start");
    // As wine_session.py's own programs: every Wine process of a session needs the same display.
    ::setenv("WINEPREFIX", session["prefix"].get<std::string>().c_str(), 1);
    ::setenv("DISPLAY", session["display"].get<std::string>().c_str(), 1);
    ::setenv("WINEDEBUG", "-all", 1);
    ::setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
    ::setenv("LANG", "C.UTF-8", 1);
    ::unsetenv("WAYLAND_DISPLAY");
    return WineProgram{session["wine"].get<std::string>()};
}

std::vector<std::string> underWine(const WineProgram &wine, const std::string &program,
                                   const std::vector<std::string> &arguments) {
    // For wine path /usr/bin/wine, program burrowd.exe and arguments {x}, the result is
    // {/usr/bin/wine, burrowd.exe, x}.
    std::vector<std::string> argv{wine.path, program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

} // namespace burrowd::test
