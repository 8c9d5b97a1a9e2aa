#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace devserver_test {

using Json = nlohmann::ordered_json;

// One velto-devserver process on free loopback ports, ended by its own pid when destroyed.
class Devserver {
public:
    explicit Devserver(std::vector<std::string> args = {}, std::filesystem::path stateDir = {});
    ~Devserver();
    Devserver(const Devserver &) = delete;
    Devserver &operator=(const Devserver &) = delete;

    // The printed VELTO_* settings.
    const std::map<std::string, std::string> &settings() const { return _settings; }
    std::string setting(const std::string &key) const;
    std::vector<std::string> apiBases() const; // VELTO_API_BASES split at ","
    const std::filesystem::path &stateDir() const { return _stateDir; }

    // A client for "https://host:port" that trusts only the printed CA.
    std::unique_ptr<httplib::Client> client(const std::string &origin) const;

    // POST /__control; fails the test unless it answers 200.
    void control(const Json &command) const;

private:
    std::filesystem::path _stateDir;
    bool _ownStateDir = false;
    pid_t _pid = -1;
    int _stdin = -1;
    std::map<std::string, std::string> _settings;
};

// "https://127.0.0.1:1234/api/cabinet" -> {"https://127.0.0.1:1234", "/api/cabinet"}
std::pair<std::string, std::string> splitUrl(const std::string &url);

} // namespace devserver_test
