#pragma once
// An event loop running on its own thread for the lifetime of the object.

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <thread>

namespace burrowd::test {

class LoopThread {
public:
    LoopThread();
    ~LoopThread();
    asio::io_context &io() { return io_; }

private:
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::thread thread_;
};

} // namespace burrowd::test
