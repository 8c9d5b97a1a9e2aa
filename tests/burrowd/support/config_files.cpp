/*
 * Builds burrowd configuration text from seeded test keys, picks loopback TCP ports for listeners,
 * and writes contents to temporary files that are deleted with their owner. listenOnFreshPort
 * pairs freeTcpPort with the caller's start function and retries only on an address-in-use
 * failure.
 */
#include "support/config_files.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "support/keys.h"

namespace burrowd::test {

std::string exampleConfig(std::uint16_t endpointPort, const std::string &extraInterface, const std::string &extraPeer) {
    // extraInterface lands just before [Peer] and extraPeer at the very end, so each must bring
    // its own trailing newlines.
    return "[Interface]\nPrivateKey = " + keyBase64(1) + "\nAddress = 10.8.0.2/32\nDNS = 1.1.1.1, 1.0.0.1\n" +
           extraInterface + "[Peer]\nPublicKey = " + keyBase64(2) +
           "\nEndpoint = 127.0.0.1:" + std::to_string(endpointPort) + "\nAllowedIPs = 0.0.0.0/0, ::/0\n" + extraPeer;
}

namespace {

std::uint16_t freeTcpPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // Binding to port 0 asks the kernel for an unused port, which getsockname reads back; closing
    // the socket frees the port for the caller.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) != 0)
        throw std::runtime_error("no free port");
    ::close(fd);
    return ntohs(address.sin_port);
}

} // namespace

ListenAttempt listenOnFreshPort(const std::function<std::optional<std::string>(const std::string &address)> &start) {
    ListenAttempt attempt;
    for (int tries = 0; tries < 5; ++tries) {
        attempt.port = freeTcpPort();
        attempt.address = "127.0.0.1:" + std::to_string(attempt.port);
        attempt.failure = start(attempt.address);
        // The loop stops on success or on any other failure; after 5 address-in-use failures, the
        // last attempt is returned with its failure set.
        if (!attempt.failure || attempt.failure->find("Address already in use") == std::string::npos) break;
    }
    return attempt;
}

TempFile::TempFile(const std::string &contents) {
    char name[] = "/tmp/burrowd-test-XXXXXX";
    // mkstemp replaces the six X characters in place, so name must be a writable array and not a
    // pointer to a literal.
    const int fd = ::mkstemp(name);
    if (fd < 0) throw std::runtime_error("mkstemp");
    path_ = name;
    if (::write(fd, contents.data(), contents.size()) != static_cast<ssize_t>(contents.size()))
        throw std::runtime_error("write");
    ::close(fd);
}

TempFile::~TempFile() { std::remove(path_.c_str()); }

} // namespace burrowd::test
