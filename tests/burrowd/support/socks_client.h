#pragma once
// A SOCKS5 client for tests: a plain blocking TCP connection to the server with bounded waits.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace burrowd::test {

using Bytes = std::vector<std::uint8_t>;

class SocksClient {
public:
    // Connects to 127.0.0.1:port; connected() tells whether that worked.
    explicit SocksClient(std::uint16_t port);
    ~SocksClient();
    SocksClient(const SocksClient &) = delete;
    SocksClient &operator=(const SocksClient &) = delete;

    bool connected() const { return fd_ >= 0; }
    bool send(const Bytes &bytes);
    bool send(const std::string &text) { return send(Bytes(text.begin(), text.end())); }
    // Exactly size bytes, or empty when the connection ended or the time ran out first.
    std::optional<Bytes> receive(std::size_t size, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    struct Rest {
        Bytes bytes;
        bool ended; // the server closed (end of stream or reset) before the time ran out
    };
    // Everything until the server closes.
    Rest receiveToEnd(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void shutdownSend();
    void close();

    // Greeting with no authentication, then a request; returns the 10-byte reply, if any.
    std::optional<Bytes> request(std::uint8_t command, const Bytes &address);

private:
    int fd_ = -1;
};

// Address fields of a request: type, address, port.
Bytes ipv4Address(const std::string &address, std::uint16_t port);
Bytes ipv6Address(const std::string &address, std::uint16_t port);
Bytes nameAddress(const std::string &name, std::uint16_t port);

// The 10-byte reply with the code and bound address 0.0.0.0:0.
Bytes plainReply(std::uint8_t code);

} // namespace burrowd::test
