// The SOCKS5 negotiation reader fed any bytes, then the end of the stream: a request or a silent
// close, never a crash or a read past what arrived.

#include <asio/any_io_executor.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <cstdlib>
#include <span>

#include "socks/socks_request.h"

namespace {

// An in-memory stream: reads hand out the input in pieces of at most 7 bytes, writes take everything.
class BytesStream {
public:
    using executor_type = asio::any_io_executor;
    BytesStream(asio::any_io_executor executor, std::span<const std::uint8_t> input)
        : executor_(executor), input_(input) {}
    executor_type get_executor() { return executor_; }

    template <typename Buffers, typename Token>
    auto async_read_some(const Buffers &buffers, Token &&token) {
        return asio::async_initiate<Token, void(std::error_code, std::size_t)>(
            [this](auto handler, asio::mutable_buffer buffer) {
                std::size_t n = std::min({buffer.size(), input_.size(), std::size_t{7}});
                std::copy_n(input_.begin(), n, static_cast<std::uint8_t *>(buffer.data()));
                input_ = input_.subspan(n);
                const std::error_code ec = (n == 0 && buffer.size() != 0) ? asio::error::eof : std::error_code{};
                asio::post(executor_, [handler = std::move(handler), ec, n]() mutable { handler(ec, n); });
            },
            token, asio::mutable_buffer(*asio::buffer_sequence_begin(buffers)));
    }

    template <typename Buffers, typename Token>
    auto async_write_some(const Buffers &buffers, Token &&token) {
        return asio::async_initiate<Token, void(std::error_code, std::size_t)>(
            [this](auto handler, std::size_t n) {
                asio::post(executor_, [handler = std::move(handler), n]() mutable { handler({}, n); });
            },
            token, asio::buffer_size(buffers));
    }

private:
    asio::any_io_executor executor_;
    std::span<const std::uint8_t> input_;
};

asio::awaitable<void> readOnce(BytesStream &stream) {
    auto request = co_await burrowd::socks::readRequest(stream);
    if (request && request->host.size() > 255) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    asio::io_context io;
    BytesStream stream(io.get_executor(), std::span(data, size));
    asio::co_spawn(io, readOnce(stream), [](std::exception_ptr failure) {
        if (failure) std::rethrow_exception(failure);
    });
    io.run();
    return 0;
}
