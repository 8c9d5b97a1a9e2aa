// velto-netd: the root daemon that makes an AmneziaWG location system-wide. It runs in the
// foreground and logs to standard error (the journal, under systemd).

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "controller.h"
#include "server.h"
#include "system_tunnel.h"

namespace {

void usage() {
    std::fputs("usage: velto-netd [--socket PATH] [--state-dir DIR] [--burrowd PATH] [--user NAME]\n"
               "                  [--dns auto|resolved|file] [--resolv-conf PATH] [--ready-timeout SECONDS]\n"
               "       velto-netd --cleanup [--state-dir DIR] [--resolv-conf PATH]\n",
               stderr);
}

} // namespace

int main(int argc, char **argv) {
    netd::SystemOptions options;
    std::string socket = "/run/velto/netd.sock";
    bool cleanupOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--cleanup") {
            cleanupOnly = true;
        } else if (argument == "--socket" && hasValue) {
            socket = argv[++i];
        } else if (argument == "--state-dir" && hasValue) {
            options.stateDir = argv[++i];
        } else if (argument == "--burrowd" && hasValue) {
            options.burrowd = argv[++i];
        } else if (argument == "--resolv-conf" && hasValue) {
            options.resolvConf = argv[++i];
        } else if (argument == "--user" && hasValue) {
            options.user = argv[++i];
        } else if (argument == "--dns" && hasValue) {
            const std::string_view mode = argv[++i];
            if (mode == "auto")
                options.dns = netd::DnsMode::automatic;
            else if (mode == "resolved")
                options.dns = netd::DnsMode::resolved;
            else if (mode == "file")
                options.dns = netd::DnsMode::file;
            else
                return usage(), 2;
        } else if (argument == "--ready-timeout" && hasValue) {
            const int seconds = std::atoi(argv[++i]);
            if (seconds <= 0 || seconds > 300) return usage(), 2;
            options.readyTimeout = std::chrono::seconds(seconds);
        } else {
            usage();
            return 2;
        }
    }
    ::umask(022);
    ::signal(SIGPIPE, SIG_IGN);
    ::mkdir(options.stateDir.c_str(), 0755);

    // What a killed run left behind goes first, both for --cleanup and for a new start; a kill switch
    // it wanted stays on a new start, and only --cleanup lifts it.
    if (auto status = netd::cleanup(options, !cleanupOnly); !status) {
        std::fprintf(stderr, "velto-netd: cleanup failed: %s\n", status.error().text.c_str());
        if (cleanupOnly) return 1;
    }
    if (cleanupOnly) return 0;

    netd::SystemTunnel tunnel(options);
    netd::Controller controller(tunnel);
    netd::Server server(controller, tunnel);
    if (auto status = server.run(socket); !status) {
        std::fprintf(stderr, "velto-netd: %s\n", status.error().text.c_str());
        return 1;
    }
    return 0;
}
