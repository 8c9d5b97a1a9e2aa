#include "loopback_ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace velto::testing {
namespace {

// A TCP socket bound to a free loopback port; address receives where.
int boundSocket(sockaddr_in &address) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) != 0)
        throw std::runtime_error("no loopback port");
    return fd;
}

} // namespace

HeldListener::HeldListener() {
    sockaddr_in address;
    fd_ = boundSocket(address);
    port_ = ntohs(address.sin_port);
    filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Backlog 0 and the filler's connect are what fill the queue; failure of either throws.
    if (::listen(fd_, 0) != 0 || ::connect(filler_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        throw std::runtime_error("held listener");
}

HeldListener::~HeldListener() {
    for (int fd : accepted_) ::close(fd);
    ::close(filler_);
    ::close(fd_);
}

void HeldListener::release() {
    // Taking the filler off the queue makes room; it is kept open and closed by the destructor.
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) accepted_.push_back(fd);
}

ClosedPort::ClosedPort() {
    sockaddr_in address;
    fd_ = boundSocket(address);
    port_ = ntohs(address.sin_port);
}

ClosedPort::~ClosedPort() { ::close(fd_); }

} // namespace velto::testing
