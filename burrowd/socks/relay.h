#pragma once
// Byte relay between a client and a destination: each direction copies until its source ends,
// then half-closes its target, so the other direction keeps flowing. A direction holds a buffer of
// the shared pool only while bytes pass, so an idle relay costs little more than its two sockets; a
// write the target does not take at once waits in a copy of its own, off the pool.

#include <asio/awaitable.hpp>
#include <asio/buffer.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>
#include <cstdint>
#include <system_error>
#include <vector>

#include "netstack/async.h"
#include "support/awaitable.h"
#include "support/buffer_pool.h"

namespace burrowd::socks {

inline void shutdownSend(asio::ip::tcp::socket &socket) {
    std::error_code ignored;
    socket.shutdown(asio::socket_base::shutdown_send, ignored);
}
inline void shutdownSend(netstack::TcpStream &stream) { stream.shutdownSend(); }

inline asio::awaitable<std::error_code> waitReadable(asio::ip::tcp::socket &socket) {
    auto [error] = co_await socket.async_wait(asio::socket_base::wait_read, asTuple);
    co_return error;
}
inline asio::awaitable<std::error_code> waitReadable(netstack::TcpStream &stream) {
    auto [error] = co_await stream.async_wait_readable(asTuple);
    co_return error;
}

// Writes what the target takes at once, without waiting: on a socket, whatever its send buffer holds.
inline std::size_t writeNow(asio::ip::tcp::socket &socket, asio::const_buffer bytes, std::error_code &error) {
    if (!socket.non_blocking()) socket.non_blocking(true, error);
    const std::size_t written = error ? 0 : socket.write_some(bytes, error);
    if (error == asio::error::would_block || error == asio::error::try_again) error = {};
    return written;
}
inline std::size_t writeNow(netstack::TcpStream &stream, asio::const_buffer bytes, std::error_code &error) {
    return stream.writeNow(bytes, error);
}

template <typename Source, typename Target>
asio::awaitable<void> copy(Source &from, Target &to, BufferPool &buffers) {
    std::vector<std::uint8_t> unsent;
    for (;;) {
        if (co_await waitReadable(from)) break;
        {
            const BufferPool::Lease buffer = co_await buffers.acquire();
            const std::span<std::uint8_t> bytes = buffer.bytes();
            auto [readError, size] = co_await from.async_read_some(asio::buffer(bytes.data(), bytes.size()), asTuple);
            if (readError) break;
            std::error_code writeError;
            const std::size_t written = writeNow(to, asio::buffer(bytes.data(), size), writeError);
            if (writeError) break;
            if (written == size) continue;
            // A target that is not reading must not keep a pool buffer: relays stalled on such targets
            // would hold them all and stop every other relay. The rest waits in this relay's own memory.
            unsent.assign(bytes.begin() + static_cast<std::ptrdiff_t>(written),
                          bytes.begin() + static_cast<std::ptrdiff_t>(size));
        }
        auto [writeError, written] = co_await asio::async_write(to, asio::buffer(unsent), asTuple);
        if (writeError) break;
        unsent.clear();
        unsent.shrink_to_fit();
    }
    shutdownSend(to);
}

// Returns when both directions have ended.
template <typename Client, typename Destination>
asio::awaitable<void> relay(Client &client, Destination &destination, BufferPool &buffers) {
    using namespace asio::experimental::awaitable_operators;
    auto up = copy(client, destination, buffers);
    auto down = copy(destination, client, buffers);
    co_await (std::move(up) && std::move(down));
}

} // namespace burrowd::socks
