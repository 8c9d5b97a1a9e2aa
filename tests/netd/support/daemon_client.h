#pragma once
// One connection to velto-netd's control socket for the end-to-end tests; every wait is bounded.

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace netd::test {

class DaemonClient {
public:
    // Tries for up to 5 s while the daemon starts; connected() says whether it succeeded.
    explicit DaemonClient(const std::string &path);
    ~DaemonClient() { close(); }
    DaemonClient(const DaemonClient &) = delete;
    DaemonClient &operator=(const DaemonClient &) = delete;
    bool connected() const { return fd_ >= 0; }
    void close();
    // The answer line to one request, or nothing when none came in time.
    std::optional<nlohmann::json> ask(const nlohmann::json &request,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // The next line (an answer or an event).
    std::optional<nlohmann::json> next(std::chrono::milliseconds timeout);

private:
    int fd_ = -1;
    std::string input_;
};

} // namespace netd::test
