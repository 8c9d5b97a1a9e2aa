#pragma once
// A TUN device (IFF_TUN | IFF_NO_PI) named velto0, or the next free veltoN. It lives as long as its
// descriptor: when the daemon and burrowd are gone, the kernel removes it.

#include <string>

#include "support/result.h"

namespace netd {

struct TunDevice {
    int fd = -1;
    std::string name;
    int index = 0;
};

burrowd::Result<TunDevice> createTun();

} // namespace netd
