/*
 * Each operation goes through asio::async_initiate. Its initiation lambda gives the stack a
 * copyable callback that holds the move-only asio handler, and the completion token decides
 * whether the caller gets a coroutine, a future or a callback. TcpStream holds an executor and a
 * shared connection. Its reads and writes pass only the first non-empty buffer of a sequence, so
 * each completes with at most that buffer's bytes. asyncDialTCP and asyncReceive capture the net
 * and the socket by reference. Those objects must still exist when the initiation runs, which for
 * a deferred token is later than the call.
 */
#pragma once
// The stack's callback operations as asio asynchronous operations, so that coroutines await them
// like ordinary sockets: TcpStream is an AsyncReadStream/AsyncWriteStream for asio::async_read and
// asio::async_write.

#include <asio/any_io_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/buffer.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>
#include <chrono>
#include <memory>
#include <utility>

#include "netstack/net_tun.h"
#include "netstack/tcp_connection.h"
#include "netstack/udp_socket.h"

namespace burrowd::netstack {

namespace detail {
// The stack keeps its handlers in std::function, which must be copyable; asio's are move-only.
template <typename Handler>
auto shareHandler(Handler &&handler) {
    // The handler moves into a shared_ptr, so every copy of the lambda that holds it calls the
    // same handler object.
    return std::make_shared<std::decay_t<Handler>>(std::forward<Handler>(handler));
}
} // namespace detail

// Copies share one TcpConnection; close() through any copy closes it for all of them.
class TcpStream {
public:
    using executor_type = asio::any_io_executor;

    TcpStream(asio::any_io_executor executor, std::shared_ptr<TcpConnection> connection)
        : executor_(std::move(executor)), connection_(std::move(connection)) {}

    // The executor given at construction, which async_read and async_write take as the stream's
    // executor.
    executor_type get_executor() { return executor_; }

    template <typename MutableBuffers, typename Token>
    auto async_read_some(const MutableBuffers &buffers, Token &&token) {
        // async_read calls this again until the whole sequence is filled, so passing only the
        // first buffer still fills multi-buffer reads.
        return asio::async_initiate<Token, void(std::error_code, std::size_t)>(
            [this](auto handler, asio::mutable_buffer buffer) {
                // The lambda captures this, so the stream must outlive the initiation; the
                // buffer's memory must stay valid until the handler runs.
                connection_->asyncReadSome(buffer, [h = detail::shareHandler(std::move(handler))](
                                                       std::error_code ec, std::size_t n) { (*h)(ec, n); });
            },
            token, firstBuffer(buffers));
    }

    // Completes with no error once a read would not wait; the read then tells what there is.
    template <typename Token>
    auto async_wait_readable(Token &&token) {
        return asio::async_initiate<Token, void(std::error_code)>(
            [this](auto handler) {
                // The byte count the stack reports is dropped; only the error reaches the caller.
                connection_->asyncWaitReadable(
                    [h = detail::shareHandler(std::move(handler))](std::error_code ec, std::size_t) { (*h)(ec); });
            },
            token);
    }

    template <typename ConstBuffers, typename Token>
    auto async_write_some(const ConstBuffers &buffers, Token &&token) {
        return asio::async_initiate<Token, void(std::error_code, std::size_t)>(
            [this](auto handler, asio::const_buffer buffer) {
                connection_->asyncWriteSome(buffer, [h = detail::shareHandler(std::move(handler))](
                                                        std::error_code ec, std::size_t n) { (*h)(ec, n); });
            },
            token, firstConstBuffer(buffers));
    }

    // This goes straight to the connection, with no asio handler or executor involved.
    std::size_t writeNow(asio::const_buffer buffer, std::error_code &error) {
        return connection_->writeNow(buffer, error);
    }
    std::error_code shutdownSend() { return connection_->shutdownSend(); }
    void close() { connection_->close(); }

private:
    // Zero-length entries are skipped; an empty sequence, or one whose entries are all empty,
    // yields a default empty buffer.
    template <typename Buffers>
    static asio::mutable_buffer firstBuffer(const Buffers &buffers) {
        for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers); ++it)
            if (asio::mutable_buffer b(*it); b.size() != 0) return b;
        return {};
    }
    // A separate copy for const sequences, because a mutable_buffer cannot be made from a
    // const_buffer.
    template <typename Buffers>
    static asio::const_buffer firstConstBuffer(const Buffers &buffers) {
        for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers); ++it)
            if (asio::const_buffer b(*it); b.size() != 0) return b;
        return {};
    }

    asio::any_io_executor executor_;
    std::shared_ptr<TcpConnection> connection_;
};

// Completes with (error, connection); the timeout bounds the handshake.
template <typename Token>
auto asyncDialTCP(NetTun &net, const asio::ip::tcp::endpoint &destination, std::chrono::steady_clock::duration timeout,
                  Token &&token) {
    return asio::async_initiate<Token, void(std::error_code, std::shared_ptr<TcpConnection>)>(
        [&net, destination, timeout](auto handler) {
            net.dialTCP(destination, timeout,
                        [h = detail::shareHandler(std::move(handler))](std::error_code ec,
                                                                       std::shared_ptr<TcpConnection> connection) {
                            (*h)(ec, std::move(connection));
                        });
        },
        token);
}

// Completes with (error, size, sender).
template <typename Token>
auto asyncReceive(UdpSocket &socket, asio::mutable_buffer buffer, Token &&token) {
    // The buffer is captured by value, but it is only a pointer and a size: the memory behind it
    // must live until completion.
    return asio::async_initiate<Token, void(std::error_code, std::size_t, asio::ip::udp::endpoint)>(
        [&socket, buffer](auto handler) {
            socket.asyncReceive(buffer, [h = detail::shareHandler(std::move(handler))](
                                            std::error_code ec, std::size_t n, asio::ip::udp::endpoint sender) {
                (*h)(ec, n, sender);
            });
        },
        token);
}

} // namespace burrowd::netstack
