#include "listener.h"

#include <chrono>
#include <stdexcept>

namespace devserver::server {

Listener::Listener(std::string name, std::filesystem::path cert, std::filesystem::path key, Setup setup)
    : _name(std::move(name)), _cert(std::move(cert)), _key(std::move(key)), _setup(std::move(setup)) {}

Listener::~Listener() {
    stop();
    joinAll();
}

int Listener::start(int port) {
    std::lock_guard g(_mutex);
    if (_current) return _port;
    auto inst = std::make_unique<Instance>();
    inst->server = std::make_unique<httplib::SSLServer>(_cert.c_str(), _key.c_str());
    if (!inst->server->is_valid()) throw std::runtime_error(_name + ": cannot load the server certificate");
    // A handful of workers is plenty for one client under test, and keeps six listeners light.
    inst->server->new_task_queue = [] { return new httplib::ThreadPool(4); };
    _setup(*inst->server, *this);
    int bound = port;
    if (port == 0) {
        bound = inst->server->bind_to_any_port("127.0.0.1");
        if (bound <= 0) throw std::runtime_error(_name + ": no free port on 127.0.0.1");
    } else if (!inst->server->bind_to_port("127.0.0.1", port)) {
        throw std::runtime_error(_name + ": cannot listen on 127.0.0.1:" + std::to_string(port));
    }
    auto *server = inst->server.get();
    inst->thread = std::thread([server] { server->listen_after_bind(); });
    // stop() is a no-op until the loop runs, so do not hand out a listener that could miss it.
    for (int i = 0; i < 500 && !server->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    _port = bound;
    _current = std::move(inst);
    return bound;
}

void Listener::stop() {
    std::lock_guard g(_mutex);
    if (!_current) return;
    _current->server->stop();
    // Its workers may still finish a delayed answer; joined later, off the caller's path.
    _retired.push_back(std::move(_current));
}

bool Listener::up() const {
    std::lock_guard g(_mutex);
    return _current != nullptr;
}

void Listener::joinAll() {
    std::vector<std::unique_ptr<Instance>> done;
    {
        std::lock_guard g(_mutex);
        done.swap(_retired);
    }
    for (auto &inst : done)
        if (inst->thread.joinable()) inst->thread.join();
}

} // namespace devserver::server
