// Bulk SOCKS throughput of burrowd.exe under Wine against the Linux burrowd, a sanity figure: both on
// this namespace's loopback, against one wireguard-go peer in a server namespace (its port forwarded to
// loopback, since Wine's sockets are made here) with a TCP echo behind it that sends everything back
// after the client's half-close. Each transfer sends MEGABYTES and reads them back; the programs take
// turns for ROUNDS rounds and the medians are compared.
// Usage: burrowd_wine_bench WINE_SESSION_FILE BURROWD BURROWD_EXE [MEGABYTES] [ROUNDS]

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/config_files.h"
#include "support/keys.h"
#include "support/netns.h"
#include "support/socks_client.h"
#include "support/wine.h"

using namespace burrowd::test;
using namespace std::chrono_literals;

namespace {

// Seconds for one transfer through the SOCKS server on the port, or empty if it failed.
std::optional<double> transfer(std::uint16_t port, const std::string &message) {
    // The clock starts before the SOCKS connection, so each figure includes setup, the reply to
    // the request and the full round trip of the message.
    const auto began = std::chrono::steady_clock::now();
    SocksClient client(port);
    if (client.request(1, ipv4Address("10.9.0.1", 7)) != plainReply(0) || !client.send(message)) return std::nullopt;
    // Closing the sending half is what lets the echo server send everything back and then close.
    client.shutdownSend();
    const auto rest = client.receiveToEnd(300s);
    // A transfer counts only if the far side closes the stream after exactly the number of bytes
    // sent.
    if (!rest.ended || rest.bytes.size() != message.size()) return std::nullopt;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    // An odd count takes the middle value and an even count the mean of the two middle ones: {3,
    // 1, 2} gives 2 and {4, 1, 3, 2} gives 2.5.
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s WINE_SESSION_FILE BURROWD BURROWD_EXE [MEGABYTES] [ROUNDS]\n", argv[0]);
        return 2;
    }
    // By default each transfer is 32 megabytes each way, over 3 rounds.
    const int megabytes = argc > 4 ? std::atoi(argv[4]) : 32;
    const int rounds = argc > 5 ? std::atoi(argv[5]) : 3;
    // When e2eUnavailable gives a reason, it is printed and the run stops with status 1.
    if (const auto reason = e2eUnavailable()) {
        std::fprintf(stderr, "%s\n", reason->c_str());
        return 1;
    }
    auto session = useWineSession(argv[1]);
    if (const auto *reason = std::get_if<std::string>(&session)) {
        std::fprintf(stderr, "%s\n", reason->c_str());
        return 1;
    }
    const WineProgram wine = std::get<WineProgram>(session);

    NamespacePair namespaces;
    // The interface name includes the process id, so it differs between processes.
    WireguardGoServer server(namespaces, "wgb" + std::to_string(::getpid()));
    if (!server.start("private_key=" + keyHex(2) + "\nlisten_port=51820\npublic_key=" + publicHex(1) +
                      "\nallowed_ip=10.9.0.2/32\n")) {
        std::fprintf(stderr, "%s\n", server.error().c_str());
        return 1;
    }
    TcpEchoAfterEndServer echo(namespaces.server());
    // Wine's sockets are made in this namespace, so the forwarder gives the client a loopback port
    // that reaches the server's 51820.
    UdpForwarder forwarder(namespaces.client(), NamespacePair::kServerAddress, 51820);
    const TempFile config("[Interface]\nPrivateKey = " + keyBase64(1) +
                          "\nAddress = 10.9.0.2/32\n[Peer]\nPublicKey = " + publicBase64(2) +
                          "\nEndpoint = 127.0.0.1:" + std::to_string(forwarder.port()) +
                          "\nAllowedIPs = 10.9.0.0/24\n");
    std::string message;
    // Megabytes are binary, so 32 gives 33 554 432 bytes. Byte i is i*31 mod 251, so the payload
    // is not a single repeated value.
    for (int i = 0; i < megabytes << 20; ++i) message += static_cast<char>(i * 31 % 251);

    const std::map<std::string, std::vector<std::string>> programs{
        {"burrowd", {argv[2]}}, {"burrowd.exe under Wine", underWine(wine, argv[3], {})}};
    std::map<std::string, std::vector<double>> seconds;
    for (int round = 0; round < rounds; ++round) {
        for (const auto &[name, command] : programs) {
            std::optional<ChildProcess> child;
            const ListenAttempt listening =
                listenOnFreshPort([&](const std::string &address) -> std::optional<std::string> {
                    std::vector<std::string> argv = command;
                    argv.insert(argv.end(), {config.path(), address});
                    child.emplace(argv);
                    const auto line = child->readLine(60s);
                    if (line == "socks " + address) return std::nullopt;
                    return line.value_or("no ready line");
                });
            if (listening.failure) {
                std::fprintf(stderr, "%s did not start: %s\n", name.c_str(), listening.failure->c_str());
                return 1;
            }
            // The first transfer is untimed and its result ignored; it completes the tunnel
            // handshake, so the timed transfer carries only data.
            transfer(listening.port, "warm up: the handshake");
            const auto took = transfer(listening.port, message);
            // SIGINT stops the program before the next one starts, and is sent even when the
            // transfer failed.
            child->signal(SIGINT);
            child->wait(30s);
            if (!took) {
                std::fprintf(stderr, "%s: the transfer failed\n", name.c_str());
                return 1;
            }
            seconds[name].push_back(*took);
            std::printf("round %d %s: %.1f MB/s\n", round + 1, name.c_str(), 2.0 * megabytes / *took);
        }
    }
    // Rates count both directions: 32 MB sent and echoed back in 4 s gives 2 × 32 / 4 = 16 MB/s.
    const double linux = 2.0 * megabytes / median(seconds["burrowd"]);
    const double wineRate = 2.0 * megabytes / median(seconds["burrowd.exe under Wine"]);
    std::printf("median over %d rounds, %d MB each way: burrowd %.1f MB/s, burrowd.exe under Wine %.1f MB/s, "
                "ratio %.2f\n",
                rounds, megabytes, linux, wineRate, wineRate / linux);
    return 0;
}
