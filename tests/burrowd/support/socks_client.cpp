/*
 * A blocking SOCKS5 client over a loopback TCP connection in which every wait is bounded by a
 * deadline. receive loops until the exact byte count has arrived, receiveToEnd gathers bytes until
 * the peer closes or the time runs out, and request sends the no-authentication greeting and then
 * one request. The free functions build a request's address field (type byte, address, big-endian
 * port) and the plain reply that tests compare against.
 */
#include "support/socks_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace burrowd::test {

namespace {

// Waits until fd is readable; false on time-out.
bool readable(int fd, std::chrono::steady_clock::time_point deadline) {
    // Recomputed from the deadline on each call, so repeated waits in one loop share a single
    // overall limit instead of each getting the full timeout.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, static_cast<int>(left.count())) > 0;
}

// Network byte order: 8080 (0x1F90) becomes {0x1F, 0x90}.
Bytes port(std::uint16_t value) { return {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)}; }

} // namespace

SocksClient::SocksClient(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connect closes the socket, leaving fd_ at -1 so connected() reports false and later
    // sends and receives do nothing.
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) close();
}

SocksClient::~SocksClient() { close(); }

bool SocksClient::send(const Bytes &bytes) {
    std::size_t sent = 0;
    while (fd_ >= 0 && sent < bytes.size()) {
        // MSG_NOSIGNAL makes a send to a peer that has closed return an error instead of raising
        // SIGPIPE; partial sends loop until everything is out.
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    // Also false when the constructor never connected, even for empty bytes.
    return fd_ >= 0;
}

std::optional<Bytes> SocksClient::receive(std::size_t size, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    Bytes bytes(size);
    std::size_t got = 0;
    while (got < size) {
        if (fd_ < 0 || !readable(fd_, deadline)) return std::nullopt;
        const ssize_t n = ::recv(fd_, bytes.data() + got, size - got, 0);
        // Zero means the peer closed before size bytes arrived; the partial bytes are dropped.
        if (n <= 0) return std::nullopt;
        got += static_cast<std::size_t>(n);
    }
    return bytes;
}

SocksClient::Rest SocksClient::receiveToEnd(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    Rest rest{{}, false};
    std::uint8_t chunk[16384];
    // On time-out the loop ends with ended still false, keeping whatever arrived so far.
    while (fd_ >= 0 && readable(fd_, deadline)) {
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) {
            rest.ended = true;
            break;
        }
        rest.bytes.insert(rest.bytes.end(), chunk, chunk + n);
    }
    return rest;
}

void SocksClient::shutdownSend() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

void SocksClient::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::optional<Bytes> SocksClient::request(std::uint8_t command, const Bytes &address) {
    // Greeting: version 5, one method, method 0 (no authentication); the server must pick method
    // 0.
    if (!send(Bytes{5, 1, 0})) return std::nullopt;
    const auto method = receive(2);
    if (!method || *method != Bytes{5, 0}) return std::nullopt;
    Bytes request{5, command, 0};
    request.insert(request.end(), address.begin(), address.end());
    if (!send(request)) return std::nullopt;
    // The reply is read as exactly 10 bytes, the size with an IPv4 bound address, and waits longer
    // than the default.
    return receive(10, std::chrono::seconds(20));
}

// Type 1, four address bytes, two port bytes: 7 bytes in all; an address that does not parse
// leaves the four bytes zero.
Bytes ipv4Address(const std::string &address, std::uint16_t value) {
    Bytes bytes{1, 0, 0, 0, 0};
    ::inet_pton(AF_INET, address.c_str(), bytes.data() + 1);
    const Bytes tail = port(value);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

// Type 4, sixteen address bytes, then the port: 19 bytes.
Bytes ipv6Address(const std::string &address, std::uint16_t value) {
    Bytes bytes(17, 0);
    bytes[0] = 4;
    ::inet_pton(AF_INET6, address.c_str(), bytes.data() + 1);
    const Bytes tail = port(value);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

// Type 3 with a one-byte length: a 9-character name gives {3, 9, the name, port high, port low}.
Bytes nameAddress(const std::string &name, std::uint16_t value) {
    Bytes bytes{3, static_cast<std::uint8_t>(name.size())};
    bytes.insert(bytes.end(), name.begin(), name.end());
    const Bytes tail = port(value);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

// Version 5, the code, reserved 0, address type 1, then four zero address bytes and a zero port.
Bytes plainReply(std::uint8_t code) { return {5, code, 0, 1, 0, 0, 0, 0, 0, 0}; }

} // namespace burrowd::test
