#pragma once
// Configuration files for burrowd and the ports they point at.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace burrowd::test {

// A complete file (the worked example's shape) with our key seed 1 and the peer's seed 2.
std::string exampleConfig(std::uint16_t endpointPort, const std::string &extraInterface = "",
                          const std::string &extraPeer = "");

// Starts a listener on a loopback TCP port that the test must know. start gets "127.0.0.1:<port>" for
// a port that was free a moment ago and returns its failure text, or nothing once it listens. Another
// program may take the port in between: only then does start run again, on a fresh port, a few times
// at most.
struct ListenAttempt {
    std::uint16_t port = 0;
    std::string address;
    std::optional<std::string> failure;
};
ListenAttempt listenOnFreshPort(const std::function<std::optional<std::string>(const std::string &address)> &start);

// A file in the temporary folder, removed with the object.
class TempFile {
public:
    explicit TempFile(const std::string &contents);
    ~TempFile();
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

} // namespace burrowd::test
