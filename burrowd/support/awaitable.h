#pragma once
// Completion token for coroutines that want an operation's error as a value, not an exception.

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

namespace burrowd {

inline constexpr auto asTuple = asio::experimental::as_tuple(asio::use_awaitable);

}  // namespace burrowd
