#pragma once
// Completion token for coroutines that want an operation's error as a value, not an exception, and
// the completion of a task that runs on its own: an exception that escapes it goes to standard
// error instead of vanishing.

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <cstdio>
#include <exception>

namespace burrowd {

inline constexpr auto asTuple = asio::experimental::as_tuple(asio::use_awaitable);

inline void reportFailure(std::exception_ptr failure) {
    if (!failure) return;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "burrowd: task failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "burrowd: task failed\n");
    }
}

} // namespace burrowd
