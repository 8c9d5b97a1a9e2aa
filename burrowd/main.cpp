// burrowd CONFIG [LISTEN]: brings up the AmneziaWG tunnel described by CONFIG and offers it as a
// SOCKS5 proxy on LISTEN (127.0.0.1:10900 by default) until interrupted.
// burrowd --handshake-probe CONFIG: prints "handshake N ms", the time of one handshake with the
// peer, without bringing the tunnel up; CONFIG "-" is standard input, so no key need touch the disk.
// burrowd --tun TUN_FD UDP_FD CONFIG (Linux): the system-wide mode. Moves packets between the inherited
// TUN device and UDP socket that velto-netd made, prints "tun NAME" once running, and runs until
// interrupted; CONFIG may be "-" too.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>

#include "awg/logger.h"
#include "handshake_probe.h"
#include "platform/descriptor_limit.h"
#include "platform/interrupt.h"
#include "support/debug_log.h"
#include "support/output.h"
#include "tunnel.h"
#if defined(__linux__)
#include "tun/tun_mode.h"
#endif
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace {

bool readWholeFile(const char *path, std::string &text) {
    std::FILE *file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    const bool failed = std::ferror(file) != 0;
    const int error = errno;
    std::fclose(file);
    errno = error;
    return !failed;
}

bool readConfig(const char *path, std::string &text) {
    if (std::strcmp(path, "-") != 0) return readWholeFile(path, text);
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return !std::cin.bad();
}

// The app bounds every latency figure at 2 s; a longer handshake is no figure worth showing.
constexpr std::chrono::milliseconds kHandshakeProbeLimit{2000};

int handshakeProbe(const char *path) {
    std::string config;
    if (!readConfig(path, config)) {
        std::fprintf(stderr, "burrowd: %s: %s\n", path, std::strerror(errno));
        return 2;
    }
    // Device reports go to standard error: standard output holds the one answer line.
    const auto took = burrowd::probeHandshake(
        config, kHandshakeProbeLimit,
        burrowd::awg::Logger([](const std::string &line) { std::fprintf(stderr, "%s\n", line.c_str()); }, "awg: "));
    if (!took) {
        burrowd::writeLine("ошибка: " + took.error().text);
        return 1;
    }
    const auto ms = (took->count() + 500) / 1000;
    burrowd::writeLine("handshake " + std::to_string(ms) + " ms");
    return 0;
}

constexpr const char *kUsage = "usage: burrowd CONFIG [LISTEN]\n"
                               "       burrowd --handshake-probe CONFIG\n"
#if defined(__linux__)
                               "       burrowd --tun TUN_FD UDP_FD CONFIG\n"
#endif
    ;

#if defined(__linux__)
int tunMode(int argc, char **argv) {
    const auto tunFd = argc == 5 ? burrowd::tun::parseDescriptor(argv[2]) : std::nullopt;
    const auto udpFd = argc == 5 ? burrowd::tun::parseDescriptor(argv[3]) : std::nullopt;
    if (!tunFd || !udpFd) {
        std::fprintf(stderr, "%s", kUsage);
        return 2;
    }
    std::string config;
    if (!readConfig(argv[4], config)) {
        std::fprintf(stderr, "burrowd: %s: %s\n", argv[4], std::strerror(errno));
        return 2;
    }
    return burrowd::tun::runTunMode(*tunFd, *udpFd, config);
}
#endif

} // namespace

int main(int argc, char **argv) {
#if defined(_WIN32)
    // Lines end in LF alone, as on Linux: the C runtime's text mode would make them CRLF.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    if (argc == 3 && std::strcmp(argv[1], "--handshake-probe") == 0) return handshakeProbe(argv[2]);
#if defined(__linux__)
    if (argc >= 2 && std::strcmp(argv[1], "--tun") == 0) return tunMode(argc, argv);
#endif
    if (argc < 2) {
        std::fprintf(stderr, "%s", kUsage);
        return 2;
    }
    std::string config;
    if (!readWholeFile(argv[1], config)) {
        std::fprintf(stderr, "burrowd: %s: %s\n", argv[1], std::strerror(errno));
        return 2;
    }
    const std::string listen = argc > 2 ? argv[2] : "127.0.0.1:10900";

    if (const auto limit = burrowd::raiseDescriptorLimit())
        burrowd::debugLog("descriptor limit " + std::to_string(*limit));
    burrowd::prepareForInterrupt();
    burrowd::Tunnel tunnel(burrowd::awg::Logger(burrowd::writeLine, "awg: "));
    if (const burrowd::Status started = tunnel.start(config, listen); !started) {
        burrowd::writeLine("ошибка: " + started.error().text);
        return 1;
    }
    burrowd::writeLine("socks " + listen);
    burrowd::waitForInterrupt();
    tunnel.stop();
    return 0;
}
