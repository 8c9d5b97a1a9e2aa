/*
 * Opens the kernel's TUN clone device and asks for a device named from the pattern velto%d. It
 * returns the descriptor, the chosen name and the interface index, and closes the descriptor on
 * each failure.
 */
#include "tun_device.h"

#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace netd {

burrowd::Result<TunDevice> createTun() {
    const int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (fd < 0) return burrowd::Error{std::string("TUN device: /dev/net/tun: ") + std::strerror(errno)};
    ifreq request{};
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(request.ifr_name, "velto%d", IFNAMSIZ - 1);
    if (::ioctl(fd, TUNSETIFF, &request) != 0) {
        const int saved = errno;
        ::close(fd);
        return burrowd::Error{std::string("TUN device: ") + std::strerror(saved)};
    }
    TunDevice device;
    device.fd = fd;
    // The kernel writes the chosen name back into ifr_name; strnlen caps it at IFNAMSIZ.
    device.name.assign(request.ifr_name, strnlen(request.ifr_name, IFNAMSIZ));
    device.index = static_cast<int>(::if_nametoindex(device.name.c_str()));
    // if_nametoindex returns 0 when it finds no such interface.
    if (device.index == 0) {
        ::close(fd);
        return burrowd::Error{"TUN device: " + device.name + " has no index"};
    }
    return device;
}

} // namespace netd
