/*
 * Sets up and drives the velto-netd end-to-end fixture. startPeer builds the namespace pair, the
 * wireguard-go peer with its UDP echo and dnsmasq, and a temporary folder, and stores the paths
 * the other steps read. settle records the client namespace's baseline. startDaemon launches the
 * daemon through netdCommand and connects a DaemonClient, and TearDown stops it. startPeer must
 * come first, since settle, netdCommand and dump all dereference namespaces.
 */
#include "support/daemon_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <thread>

#include "support/keys.h"

namespace netd::test {

using burrowd::test::ChildProcess;
using burrowd::test::NamespacePair;
using namespace std::chrono_literals;

std::string dnsQuery(const std::string &name) {
    // The fixed twelve-byte header comes first; the name follows as labels, each prefixed by its
    // length.
    std::string query{'\x12', '\x34', 1, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    for (std::size_t start = 0; start < name.size();) {
        // Each label runs to the next dot or the end: "host.test" appends 4 "host" then 4 "test",
        // and start moves past the end so the loop stops.
        const std::size_t dot = std::min(name.find('.', start), name.size());
        query += static_cast<char>(dot - start);
        query += name.substr(start, dot - start);
        start = dot + 1;
    }
    // A zero length ends the name; the four bytes after it give the question's type and class.
    query += std::string{0, 0, 1, 0, 1};
    return query;
}

// The keys pair with startPeer's from the same two seeds: this text has the client's private and
// the server's public key in base64, and the peer gets the opposite pair in hex.
std::string DaemonFixture::clientConfig() {
    return "[Interface]\nPrivateKey = " + burrowd::test::keyBase64(kClientSeed) +
           "\nAddress = 10.9.0.2/32, fd00:9::2/128\nDNS = 10.9.0.1\n[Peer]\nPublicKey = " +
           burrowd::test::publicBase64(kServerSeed) + "\nEndpoint = " + NamespacePair::kServerAddress +
           ":51820\nAllowedIPs = 0.0.0.0/0, ::/0\n";
}

void DaemonFixture::requireTools(std::initializer_list<const char *> tools) {
    // The first missing requirement sets reason and skips the later checks, so the message names
    // just one.
    std::optional<std::string> reason = burrowd::test::e2eUnavailable();
    for (const char *tool : tools)
        if (!reason && ::access(tool, X_OK) != 0) reason = std::string("needs ") + tool + " (scripts/install-deps)";
    if (!reason && ::access("/usr/bin/unshare", X_OK) != 0) reason = "needs unshare (util-linux)";
    if (!reason && ::access("/etc/resolv.conf", F_OK) != 0) reason = "needs an /etc/resolv.conf to bind over";
    if (!reason) return;
    // FAIL and GTEST_SKIP only return from this function, hence the callers' own IsSkipped() or
    // HasFatalFailure() check.
    if (burrowd::test::e2eRequired()) FAIL() << *reason << " (CI=true: the end-to-end tests must run)";
    GTEST_SKIP() << *reason;
}

void DaemonFixture::startPeer(const std::string &wgInterfacePrefix, const std::string &resolvText) {
    if (!namespaces) namespaces = std::make_unique<NamespacePair>();
    wgInterface = wgInterfacePrefix + std::to_string(::getpid());
    server = std::make_unique<burrowd::test::WireguardGoServer>(*namespaces, wgInterface);
    // A failed start returns here, leaving udpEcho, dns, folder and the paths unset.
    ASSERT_TRUE(server->start("private_key=" + burrowd::test::keyHex(kServerSeed) +
                              "\nlisten_port=51820\npublic_key=" + burrowd::test::publicHex(kClientSeed) +
                              "\nallowed_ip=10.9.0.2/32\nallowed_ip=fd00:9::2/128\n"))
        << server->error();
    udpEcho = std::make_unique<burrowd::test::UdpEchoServer>(namespaces->server());
    dns = std::make_unique<burrowd::test::Dnsmasq>(
        namespaces->server(), "10.9.0.1",
        std::vector<std::string>{"--local=/test/", "--host-record=host.test,10.9.7.7"});
    folder = std::make_unique<TempFolder>();
    resolv = folder->write("resolv.conf", resolvText, 0644);
    stateDir = folder->path() + "/state";
    socket = folder->path() + "/netd.sock";
}

void DaemonFixture::settle() {
    before = dump();
    // Polls at most 100 times, 100 ms apart, about 10 s; if addresses stay tentative, before still
    // keeps the last dump.
    for (int i = 0; i < 100 && before.find("tentative") != std::string::npos; ++i) {
        std::this_thread::sleep_for(100ms);
        before = dump();
    }
}

void DaemonFixture::TearDown() {
    if (daemon) {
        daemon->signal(SIGTERM);
        EXPECT_EQ(daemon->wait(10s), 0) << "the daemon ends cleanly on SIGTERM: " << daemon->errors();
    }
}

std::unique_ptr<ChildProcess> DaemonFixture::netdCommand(const std::vector<std::string> &arguments) {
    // unshare gives the shell a private mount namespace, so binding the temporary resolv.conf ($0,
    // the argument after the -c script) over /etc/resolv.conf stays out of the host; exec then
    // leaves velto-netd as the child that daemon signals and waits on.
    std::string command = "mount --bind \"$0\" /etc/resolv.conf && exec " + std::string(kIp) + " netns exec " +
                          namespaces->client() + " " + VELTO_NETD_EXE;
    for (const std::string &argument : arguments) command += " '" + argument + "'";
    return std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/unshare", "--mount", "--propagation",
                                                                   "private", "/bin/sh", "-c", command, resolv});
}

void DaemonFixture::startDaemon(const std::string &burrowd) {
    daemon = netdCommand({"--socket", socket, "--state-dir", stateDir, "--burrowd", burrowd, "--dns", "file"});
    // The client retries while the daemon starts, so no wait is needed in between.
    client = std::make_unique<DaemonClient>(socket);
    ASSERT_TRUE(client->connected()) << daemon->errors();
}

std::string DaemonFixture::dump() const {
    std::string all;
    for (const char *family : {"-4", "-6"}) {
        for (const std::vector<std::string> &what : {std::vector<std::string>{"addr", "show"},
                                                     {"route", "show", "table", "all"},
                                                     {"rule", "show"},
                                                     {"link", "show"}}) {
            // Eight ip runs, four views per family, each headed like "== ip -4 addr"; output is
            // appended even when a run outlasts its 10 s wait.
            std::vector<std::string> argv{kIp, "-n", namespaces->client(), family};
            argv.insert(argv.end(), what.begin(), what.end());
            ChildProcess child(argv);
            child.wait(10s);
            all += "== ip " + std::string(family) + " " + what[0] + "\n" + child.output();
        }
    }
    return all;
}

} // namespace netd::test
