#pragma once

// Test switches: canned answers and delays for chosen paths, and a log of recent requests.

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace devserver::control {

using Json = nlohmann::ordered_json;

struct Rule {
    std::string server;        // listener name; empty = every listener
    std::string method;        // empty = any method
    std::string path;          // exact path, or a prefix when it ends in '*'
    std::optional<int> status; // absent: only delay, then answer normally
    std::string body;
    std::string contentType = "application/json";
    int delayMs = 0;
    int times = -1;    // uses left; -1 = until cleared
    bool drop = false; // the connection ends without an answer, as a reset does
    bool hold = false; // the request is handled, its answer held back until released
};

class Switches {
public:
    void add(Rule rule);
    void clear();
    // The first rule matching the request, with one use consumed.
    std::optional<Rule> take(const std::string &server, const std::string &method, const std::string &path);
    // Waits up to `ms`; returns early when shutDown() is called.
    void sleep(int ms);
    // Waits until release(), clear() or shutDown(), at most `ms`.
    void hold(int ms);
    void release();
    int held() const;
    void shutDown();
    Json describe() const;

    void record(Json entry);
    Json requests(const std::string &server, const std::string &path) const;
    void clearRequests();

private:
    mutable std::mutex _mutex;
    std::condition_variable _wake;
    bool _shuttingDown = false;
    int _held = 0;
    unsigned _releases = 0;
    std::vector<Rule> _rules;
    std::deque<Json> _log;
};

} // namespace devserver::control
