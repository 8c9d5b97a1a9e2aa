/*
 * Supplies the shared tables of failed start-ups: argument lists that name no readable
 * configuration, and configurations paired with the exact single line burrowd prints when it
 * refuses them.
 */
#include "support/start_failures.h"

#include "support/config_files.h"

namespace burrowd::test {

std::vector<std::vector<std::string>> unreadableConfigurations(const std::string &directory) {
    // Three cases: no argument at all, a path that does not exist, and a directory, which exists
    // but cannot be read as a file.
    return {{}, {"/nonexistent/burrowd.conf"}, {directory}};
}

std::vector<StartFailure> startFailures(std::uint16_t peerPort, const std::string &busy,
                                        const std::string &addressInUse) {
    // The last case uses a valid example configuration, so only its listen address being taken can
    // make it fail.
    return {{"", "ошибка: нет Address в [Interface]"},
            {"\xEF\xBB\xBF[Interface]\n", "ошибка: строка без «=»: \"\\ufeff[Interface]\""},
            {exampleConfig(peerPort, "Jc = 999\n"), "ошибка: конфиг AWG: jc: не больше 128, а не 999"},
            {exampleConfig(peerPort), "ошибка: socks " + busy + ": " + addressInUse}};
}

} // namespace burrowd::test
