#pragma once
// A deadline on something that has no deadline of its own (a socket on the stack, a client
// connection): when it passes, onExpiry runs once, typically closing the thing so that its pending
// operations fail. Setting it again moves it; clearing it or destroying the object disarms it.

#include <asio/any_io_executor.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <memory>

namespace burrowd {

class Deadline {
public:
    Deadline(asio::any_io_executor executor, std::function<void()> onExpiry);
    ~Deadline();
    Deadline(const Deadline &) = delete;
    Deadline &operator=(const Deadline &) = delete;

    void set(std::chrono::steady_clock::time_point at);
    void clear();
    bool expired() const { return state_->expired; }

private:
    struct State {
        std::function<void()> onExpiry;
        unsigned generation = 0;
        bool expired = false;
    };
    asio::steady_timer timer_;
    std::shared_ptr<State> state_;
};

} // namespace burrowd
