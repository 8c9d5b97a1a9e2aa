#pragma once
// Runs f on the event loop's thread and returns its result; runs it at once when already there.
// The loop must be running (or about to) on another thread.

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <future>
#include <utility>

namespace burrowd {

template <typename F>
auto onLoop(asio::io_context &io, F &&f) {
    using R = decltype(f());
    if (io.get_executor().running_in_this_thread()) return f();
    std::packaged_task<R()> task(std::forward<F>(f));
    auto result = task.get_future();
    asio::post(io, [&task] { task(); });
    return result.get();
}

} // namespace burrowd
