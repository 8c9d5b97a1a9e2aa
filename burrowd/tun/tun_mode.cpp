/*
 * Checks both handed descriptors and the configuration, then runs the device on a single-threaded
 * loop until a signal or a failure. Every exit goes through the stop lambda, which reports,
 * records the status, closes the device, cancels the signal wait and stops the loop. The lambdas
 * capture locals by reference, which holds because io.run() returns before they go out of scope.
 */
#include "tun/tun_mode.h"

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/signal_set.hpp>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "awg/device.h"
#include "awg/logger.h"
#include "config/config.h"
#include "support/output.h"
#include "tun/tun_packet_device.h"

namespace burrowd::tun {
namespace {

std::string systemError(int error) { return std::error_code(error, std::system_category()).message(); }

// The TUN device's own MTU, asked through any socket of its network namespace (the handed one).
std::optional<int> interfaceMtu(int socketFd, const std::string &name) {
    ifreq request{};
    // Copies at most IFNAMSIZ - 1 bytes into the zeroed request, so the name stays
    // null-terminated.
    name.copy(request.ifr_name, IFNAMSIZ - 1);
    if (::ioctl(socketFd, SIOCGIFMTU, &request) != 0) return std::nullopt;
    // A reported MTU outside 576..65535 counts as unknown, and the caller falls back to the
    // configuration's value.
    if (request.ifr_mtu < 576 || request.ifr_mtu > 65535) return std::nullopt;
    return request.ifr_mtu;
}

} // namespace

std::optional<int> parseDescriptor(const char *text) {
    int value = -1;
    const char *end = text + std::strlen(text);
    const auto [rest, ec] = std::from_chars(text, end, value);
    // Rejects empty text, trailing characters, negatives and out-of-range values: "7" gives 7,
    // while "7x", "" and "-1" give none.
    if (ec != std::errc{} || rest != end || rest == text || value < 0) return std::nullopt;
    return value;
}

Result<std::string> tunName(int fd) {
    const std::string number = std::to_string(fd);
    // Asked first so that a closed descriptor is reported with its system error rather than as not
    // being a TUN device.
    if (::fcntl(fd, F_GETFD) < 0) return Error{"TUN-дескриптор " + number + ": " + systemError(errno)};
    ifreq request{};
    if (::ioctl(fd, TUNGETIFF, &request) != 0) return Error{"дескриптор " + number + " — не TUN-устройство"};
    const int flags = request.ifr_flags;
    // Requires TUN rather than TAP, no packet-information header and no virtio header, so each
    // read is exactly one IP packet.
    if ((flags & (IFF_TUN | IFF_TAP)) != IFF_TUN || (flags & IFF_NO_PI) == 0 || (flags & IFF_VNET_HDR) != 0)
        return Error{"дескриптор " + number + " — не TUN-устройство IFF_TUN|IFF_NO_PI"};
    // ifr_name need not be terminated within IFNAMSIZ, hence strnlen.
    return std::string(request.ifr_name, ::strnlen(request.ifr_name, IFNAMSIZ));
}

Status checkUdpSocket(int fd) {
    const std::string number = std::to_string(fd);
    int type = 0, protocol = 0, domain = 0;
    socklen_t size = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0) {
        if (errno == ENOTSOCK) return Error{"дескриптор " + number + " — не UDP-сокет"};
        return Error{"UDP-дескриптор " + number + ": " + systemError(errno)};
    }
    // A failing query here leaves 0, which the check below rejects.
    size = sizeof protocol;
    ::getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &size);
    size = sizeof domain;
    ::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size);
    if (type != SOCK_DGRAM || protocol != IPPROTO_UDP || (domain != AF_INET && domain != AF_INET6))
        return Error{"дескриптор " + number + " — не UDP-сокет"};
    return {};
}

int runTunMode(int tunFd, int udpFd, std::string_view config) {
    const auto fail = [](const std::string &text) {
        writeLine("ошибка: " + text);
        return 1;
    };
    const auto name = tunName(tunFd);
    if (!name) return fail(name.error().text);
    if (Status udp = checkUdpSocket(udpFd); !udp) return fail(udp.error().text);
    const auto parsed = parseConfig(config);
    if (!parsed) return fail(parsed.error().text);
    const int mtu = interfaceMtu(udpFd, *name).value_or(tunnelMtu(*parsed));

    // One thread: the loop runs here, and everything the device does runs on it.
    asio::io_context io;
    int status = 0;
    std::shared_ptr<awg::Device> device;
    asio::signal_set interrupts(io, SIGINT, SIGTERM);
    const auto stop = [&](int exitStatus, const std::string &line) {
        // Once the loop is stopped, later signals or failures neither print nor change the status.
        if (io.stopped()) return;
        if (!line.empty()) writeLine(line);
        status = exitStatus;
        if (device) device->close();
        std::error_code ignored;
        interrupts.cancel(ignored);
        io.stop();
    };
    // The cancellation done by stop arrives as an error and is ignored.
    interrupts.async_wait([&](std::error_code ec, int) {
        if (!ec) stop(0, "");
    });
    // The failure callback posts stop instead of calling it, so the device's own report of the
    // failed read is written first; the name is copied into the handler.
    auto packets = std::make_shared<TunPacketDevice>(io, tunFd, mtu, [&, name = *name](std::error_code ec) {
        // After the device's own report of the read, so the last line says why burrowd ends.
        asio::post(io, [&, name, ec] { stop(1, "ошибка: TUN " + name + ": " + ec.message()); });
    });
    awg::DeviceOptions options;
    options.socket = udpFd;
    device = awg::Device::create(io, packets, awg::Logger(writeLine, "awg: "), options);
    // Configuration and bring-up run as the loop's first work; either failure stops with status 1,
    // and "tun NAME" is printed only after up succeeds.
    asio::post(io, [&] {
        if (Status configured = device->configure(parsed->uapi); !configured)
            return stop(1, "ошибка: конфиг AWG: " + configured.error().text);
        if (Status started = device->up(); !started) return stop(1, "ошибка: up: " + started.error().text);
        writeLine("tun " + *name);
    });
    io.run(); // until stop, which has closed the device
    return status;
}

} // namespace burrowd::tun
