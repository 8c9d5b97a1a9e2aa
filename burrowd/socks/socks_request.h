#pragma once
// The client's side of a SOCKS5 negotiation as the server reads it: greeting, methods, request and
// destination. Generic over the stream so that tests and the fuzz target can feed it bytes.

#include <array>
#include <asio/awaitable.hpp>
#include <asio/buffer.hpp>
#include <asio/ip/address.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "support/awaitable.h"
#include "support/ip.h"

namespace burrowd::socks {

inline constexpr std::uint8_t kCommandConnect = 1;
inline constexpr std::uint8_t kCommandUdpAssociate = 3;

struct SocksRequest {
    std::uint8_t command = 0;
    std::string host;
    std::uint16_t port = 0;
};

struct SocksAddress {
    std::string host;
    std::uint16_t port = 0;
};

// The host text of an address of type 1 or 4 (a mapped IPv4 address as dotted decimal).
std::string hostText(const asio::ip::address &address);

template <typename Stream>
asio::awaitable<std::optional<SocksAddress>> readAddr(Stream &stream, std::array<std::uint8_t, 262> &buffer) {
    auto read = [&](std::size_t size) { return asio::async_read(stream, asio::buffer(buffer.data(), size), asTuple); };
    auto [typeError, typeSize] = co_await read(1);
    if (typeError) co_return std::nullopt;
    SocksAddress address;
    switch (buffer[0]) {
    case 1: {
        auto [ec, n] = co_await read(4);
        if (ec) co_return std::nullopt;
        address.host = hostText(asio::ip::address_v4({buffer[0], buffer[1], buffer[2], buffer[3]}));
        break;
    }
    case 3: {
        auto [lengthError, n] = co_await read(1);
        if (lengthError) co_return std::nullopt;
        const std::size_t length = buffer[0];
        if (length > 0) {
            auto [ec, got] = co_await read(length);
            if (ec) co_return std::nullopt;
        }
        address.host.assign(reinterpret_cast<const char *>(buffer.data()), length);
        break;
    }
    case 4: {
        auto [ec, n] = co_await read(16);
        if (ec) co_return std::nullopt;
        asio::ip::address_v6::bytes_type bytes;
        std::copy_n(buffer.begin(), 16, bytes.begin());
        address.host = hostText(asio::ip::address_v6(bytes));
        break;
    }
    default: co_return std::nullopt; // "atyp"
    }
    auto [portError, portSize] = co_await read(2);
    if (portError) co_return std::nullopt;
    address.port = static_cast<std::uint16_t>(buffer[0] << 8 | buffer[1]);
    co_return address;
}

// Reads up to the destination, answering the greeting with "no authentication"; empty when the
// client is to be closed without a reply.
template <typename Stream>
asio::awaitable<std::optional<SocksRequest>> readRequest(Stream &stream) {
    std::array<std::uint8_t, 262> buffer{};
    auto read = [&](std::size_t size) { return asio::async_read(stream, asio::buffer(buffer.data(), size), asTuple); };
    auto [greetingError, greetingSize] = co_await read(2);
    if (greetingError || buffer[0] != 5) co_return std::nullopt;
    const std::size_t methods = buffer[1];
    if (methods > 0) {
        auto [ec, n] = co_await read(methods);
        if (ec) co_return std::nullopt;
    }
    static constexpr std::uint8_t kNoAuthentication[] = {5, 0};
    auto [writeError, written] = co_await asio::async_write(stream, asio::buffer(kNoAuthentication), asTuple);
    if (writeError) co_return std::nullopt;
    auto [requestError, requestSize] = co_await read(3);
    if (requestError || buffer[0] != 5) co_return std::nullopt;
    const std::uint8_t command = buffer[1];
    auto destination = co_await readAddr(stream, buffer);
    if (!destination) co_return std::nullopt;
    co_return SocksRequest{command, std::move(destination->host), destination->port};
}

} // namespace burrowd::socks
