#pragma once
// Running burrowd.exe under Wine in a session that tests/runner_win32/wine_session.py made.

#include <string>
#include <variant>
#include <vector>

namespace burrowd::test {

// Sets this process's environment for the session in the file (prefix, display, quiet Wine) so that
// children started afterwards run in it. The wine program's path, or why the session is unusable.
struct WineProgram {
    std::string path;
};
std::variant<WineProgram, std::string> useWineSession(const std::string &sessionFile);

// The command line that runs the Windows program with the arguments under wine.
std::vector<std::string> underWine(const WineProgram &wine, const std::string &program,
                                   const std::vector<std::string> &arguments);

} // namespace burrowd::test
