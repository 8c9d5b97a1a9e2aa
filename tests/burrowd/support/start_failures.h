#pragma once
// The configurations burrowd cannot start with and what it answers, shared by the tests of the Linux
// program and of burrowd.exe under Wine.

#include <cstdint>
#include <string>
#include <vector>

namespace burrowd::test {

// Arguments after the program's name that name no readable configuration: exit status 2, nothing on
// standard output, a reason on standard error. directory is a folder that exists.
std::vector<std::vector<std::string>> unreadableConfigurations(const std::string &directory);

// A configuration that fails at the start and the one line burrowd prints for it (exit status 1). busy
// is the listen address in use, addressInUse the system's words for that.
struct StartFailure {
    std::string config;
    std::string line;
};
std::vector<StartFailure> startFailures(std::uint16_t peerPort, const std::string &busy,
                                        const std::string &addressInUse);

} // namespace burrowd::test
