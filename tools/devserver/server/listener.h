#pragma once

#include <httplib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace devserver::server {

// One HTTPS endpoint on 127.0.0.1 that can be taken down (its port refuses connections) and
// brought back on the same port. Each start builds a fresh server from `setup`.
class Listener {
public:
    using Setup = std::function<void(httplib::Server &, const Listener &)>;

    Listener(std::string name, std::filesystem::path cert, std::filesystem::path key, Setup setup);
    ~Listener();

    // Binds `port` (0 = any free one) and serves; throws std::runtime_error when it cannot.
    int start(int port);
    void stop();
    bool up() const;
    int port() const { return _port; }
    const std::string &name() const { return _name; }
    // Joins the threads of earlier takes-down; call once nothing waits in a handler.
    void joinAll();

private:
    struct Instance {
        std::unique_ptr<httplib::SSLServer> server;
        std::thread thread;
    };

    std::string _name;
    std::filesystem::path _cert, _key;
    Setup _setup;
    int _port = 0;
    mutable std::mutex _mutex;
    std::unique_ptr<Instance> _current;
    std::vector<std::unique_ptr<Instance>> _retired;
};

} // namespace devserver::server
