#pragma once
// burrowd --tun TUN_FD UDP_FD CONFIG: the system-wide mode. The root daemon hands over a TUN device
// (IFF_TUN | IFF_NO_PI) and a bound, marked UDP socket; the AmneziaWG device moves packets between
// them with no user-space stack and no privilege. The daemon applies [Interface] Address, DNS and MTU;
// here the configuration gives only keys, peers and the disguise. Linux only.

#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace burrowd::tun {

// A descriptor number as written on the command line, or empty when the text is none.
std::optional<int> parseDescriptor(const char *text);

// The interface name of a TUN descriptor of the kind this mode needs, or why it is not one.
Result<std::string> tunName(int fd);
// Why a descriptor is no UDP socket, if it is not.
Status checkUdpSocket(int fd);

// Runs until SIGINT or SIGTERM (0) or a failure (1, after its "ошибка:" line); prints "tun NAME" once
// the device runs.
int runTunMode(int tunFd, int udpFd, std::string_view config);

} // namespace burrowd::tun
