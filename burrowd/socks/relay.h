#pragma once
// Byte relay between a client and a destination: each direction copies until its source ends,
// then half-closes its target, so the other direction keeps flowing.

#include <asio/awaitable.hpp>
#include <asio/buffer.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>
#include <vector>

#include "netstack/async.h"
#include "support/awaitable.h"

namespace burrowd::socks {

inline void shutdownSend(asio::ip::tcp::socket& socket) {
  std::error_code ignored;
  socket.shutdown(asio::socket_base::shutdown_send, ignored);
}
inline void shutdownSend(netstack::TcpStream& stream) { stream.shutdownSend(); }

template <typename Source, typename Target>
asio::awaitable<void> copy(Source& from, Target& to) {
  // Small enough that a thousand idle relays stay in tens of megabytes.
  std::vector<std::uint8_t> buffer(16 * 1024);
  for (;;) {
    auto [readError, size] = co_await from.async_read_some(asio::buffer(buffer), asTuple);
    if (readError) break;
    auto [writeError, written] = co_await asio::async_write(to, asio::buffer(buffer.data(), size), asTuple);
    if (writeError) break;
  }
  shutdownSend(to);
}

// Returns when both directions have ended.
template <typename Client, typename Destination>
asio::awaitable<void> relay(Client& client, Destination& destination) {
  using namespace asio::experimental::awaitable_operators;
  auto up = copy(client, destination);
  auto down = copy(destination, client);
  co_await (std::move(up) && std::move(down));
}

}  // namespace burrowd::socks
