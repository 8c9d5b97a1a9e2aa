// velto-devserver: an HTTPS emulator of the vendor's services on loopback, for tests and demos.

#include "control/control_routes.h"
#include "control/switches.h"
#include "routes/routes.h"
#include "server/listener.h"
#include "state/world.h"
#include "tls/certificates.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace devserver;

// Printed to standard output by --help and to standard error after every usage error.
const char *kUsage = R"(usage: velto-devserver [options]

Serves the account API, the subscription hosts and the product site over HTTPS on 127.0.0.1,
prints the VELTO_* settings for the app, then "ready", and runs until SIGINT or SIGTERM.

  --state-dir DIR          CA and server certificate (default $XDG_RUNTIME_DIR/velto-devserver,
                           else /tmp/velto-devserver-UID); created on first start, then reused
  --api-port N             primary account API base URL        (0 = any free port; default 0)
  --api2-port N            fallback account API base URL
  --sub-port N             subscription host
  --sub2-port N            subscription fallback host
  --site-port N            product site (AmneziaWG list, version file, status, probe, payments)
  --control-port N         test switches (POST /__control)
  --demo-password PW       password of demo@velto.test (default velto-demo)
  --access-ttl SECONDS     access token lifetime (default 3600)
  --deeplink-polls N       Telegram sign-in confirmed at the Nth poll (default 3)
  --latest-version V       "latest" in /dl/version.json (default 0.5.0)
  --answer [SRV:]PATH=STATUS  answer PATH with STATUS and an empty body (repeatable)
  --delay [SRV:]PATH=MS    delay PATH by MS milliseconds (repeatable)
  --down SRV               start with listener SRV taken down (api1, api2, sub, sub2, site)
  --exit-with-stdin        also stop when standard input reaches its end, so a test that dies
                           without cleaning up takes the server with it (give it a pipe)
Listener names for SRV: api1 api2 sub sub2 site.
)";

// Parsed command line. The keys of ports are the listener names: --down is checked against them,
// and main reads each listener's port with at(name), so every name passed to add in main needs a
// key here. A port of 0 lets the listener pick any free port.
struct Options {
    fs::path stateDir;
    std::map<std::string, int> ports{{"api1", 0}, {"api2", 0}, {"sub", 0}, {"sub2", 0}, {"site", 0}, {"control", 0}};
    state::WorldSettings world;
    std::vector<control::Rule> rules;
    std::vector<std::string> down;
    bool exitWithStdin = false;
};

// XDG_RUNTIME_DIR is used only when it is set and not empty. Otherwise the temporary directory is
// used, with the numeric user id in the name, so each user id gets its own directory.
fs::path defaultStateDir() {
    if (const char *run = std::getenv("XDG_RUNTIME_DIR"); run && *run) return fs::path(run) / "velto-devserver";
    return fs::temp_directory_path() / ("velto-devserver-" + std::to_string(getuid()));
}

// Ends the process with status 2. Because it never returns, toInt may fall off its end after
// calling it.
[[noreturn]] void usageError(const std::string &message) {
    std::cerr << "velto-devserver: " << message << "\n\n" << kUsage;
    std::exit(2);
}

// A value is accepted only when stoi used every character and the number lies in [min, max]. For
// example, "80x" parses as 80 but uses 2 of 3 characters, so it is refused. Text with no number,
// or one too large for int, makes stoi throw; that is caught here and ends in the same usage
// error.
int toInt(const std::string &flag, const std::string &value, int min, int max) {
    try {
        std::size_t used = 0;
        const int n = std::stoi(value, &used);
        if (used == value.size() && n >= min && n <= max) return n;
    } catch (const std::exception &) {}
    usageError(flag + " needs a number from " + std::to_string(min) + " to " + std::to_string(max));
}

// Flags are handled left to right, so a later repeat of a flag overrides an earlier one. The
// exception is --answer and --delay, which add a rule each time.
Options parseOptions(int argc, char **argv) {
    Options o;
    o.stateDir = defaultStateDir();
    const std::map<std::string, std::string> portFlags{{"--api-port", "api1"},  {"--api2-port", "api2"},
                                                       {"--sub-port", "sub"},   {"--sub2-port", "sub2"},
                                                       {"--site-port", "site"}, {"--control-port", "control"}};
    for (int i = 1; i < argc; ++i) {
        std::string flag = argv[i], value;
        // Checked before value splitting because --help takes no value; it exits with status 0.
        if (flag == "--help" || flag == "-h") {
            std::cout << kUsage;
            std::exit(0);
        }
        // Also takes no value, so it is handled before the code below consumes one.
        if (flag == "--exit-with-stdin") {
            o.exitWithStdin = true;
            continue;
        }
        // Only a "--" flag that contains '=' is split, and only at the first '='. So
        // "--answer=/x=500" gives the flag "--answer" and the value "/x=500".
        if (const auto eq = flag.find('='); flag.starts_with("--") && eq != std::string::npos) {
            value = flag.substr(eq + 1);
            flag = flag.substr(0, eq);
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            usageError(flag + " needs a value");
        }

        if (auto p = portFlags.find(flag); p != portFlags.end()) {
            o.ports[p->second] = toInt(flag, value, 0, 65535);
        } else if (flag == "--state-dir") {
            o.stateDir = value;
        } else if (flag == "--demo-password") {
            if (value.empty()) usageError("--demo-password must not be empty");
            o.world.demoPassword = value;
        } else if (flag == "--access-ttl") {
            // The upper bound is one year in seconds: 365 × 24 × 3600 = 31,536,000.
            o.world.accessTtlSeconds = toInt(flag, value, 1, 365 * 24 * 3600);
        } else if (flag == "--deeplink-polls") {
            o.world.deepLinkPolls = toInt(flag, value, 1, 1000);
        } else if (flag == "--latest-version") {
            o.world.latestVersion = value;
        } else if (flag == "--answer" || flag == "--delay") {
            control::Rule rule;
            int n = 0;
            // The same parser serves both flags. The flag decides whether n becomes the status or
            // the delay, so --answer leaves the body empty and the content type at its default.
            if (!control::parseSwitchArgument(value, rule, n)) usageError(flag + " expects [SRV:]PATH=NUMBER");
            if (flag == "--answer")
                rule.status = n;
            else
                rule.delayMs = n;
            o.rules.push_back(rule);
        } else if (flag == "--down") {
            // Only names from the ports map are accepted, and the control listener can never start
            // down.
            if (!o.ports.count(value) || value == "control") usageError("no listener named " + value);
            o.down.push_back(value);
        } else {
            usageError("unknown option " + flag);
        }
    }
    return o;
}

} // namespace

// Order matters: the options are parsed, signals blocked and certificates made before any listener
// starts. The base URLs are set after the ports are known, and the settings are printed last,
// ending with "ready".
int main(int argc, char **argv) {
    const Options options = parseOptions(argc, argv);

    // Signals go to the sigwait below, never to a server thread.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // With SIGPIPE ignored, a write to a socket the peer has closed fails with an error instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    tls::CertificatePaths certs;
    // If the certificates can be neither created nor reused, the process exits with status 1
    // before anything listens.
    try {
        certs = tls::ensureCertificates(options.stateDir);
    } catch (const std::exception &e) {
        std::cerr << "velto-devserver: " << e.what() << "\n";
        return 1;
    }

    state::World world(options.world);
    control::Switches switches;
    // Command-line rules are added before any listener starts, so the very first request already
    // sees them.
    for (const auto &r : options.rules) switches.add(r);

    // listeners owns every listener. view holds only raw pointers for the control routes, and
    // these stay valid while main's map lives.
    std::map<std::string, std::unique_ptr<server::Listener>> listeners;
    control::Listeners view;
    // The wrapped installer adds the switch hooks before the routes on every listener except
    // "control", so test switches never affect the control endpoint itself. The routes function is
    // copied into the lambda, while switches is captured by reference.
    auto add = [&](const std::string &name, std::function<void(httplib::Server &)> routes) {
        auto l = std::make_unique<server::Listener>(
            name, certs.serverCert, certs.serverKey,
            [name, routes, &switches](httplib::Server &s, const server::Listener &self) {
                if (name != "control") control::installHooks(s, self, switches);
                routes(s);
            });
        view[name] = l.get();
        listeners[name] = std::move(l);
    };
    // Both account listeners and both subscription listeners share one World. A session or
    // purchase made through the primary host is therefore seen through the fallback too.
    add("api1", [&](httplib::Server &s) { routes::installCabinet(s, world); });
    add("api2", [&](httplib::Server &s) { routes::installCabinet(s, world); });
    add("sub", [&](httplib::Server &s) { routes::installSubscriptionHost(s, world); });
    add("sub2", [&](httplib::Server &s) { routes::installSubscriptionHost(s, world); });
    add("site", [&](httplib::Server &s) { routes::installSite(s, world); });
    add("control", [&](httplib::Server &s) { control::installControl(s, world, switches, view); });

    std::map<std::string, int> ports;
    try {
        // start returns the bound port, which is the real port when 0 was requested. Listeners
        // start in name order. The first failure ends the process with status 1.
        for (auto &[name, l] : listeners) ports[name] = l->start(options.ports.at(name));
    } catch (const std::exception &e) {
        std::cerr << "velto-devserver: " << e.what() << "\n";
        return 1;
    }
    auto base = [&](const std::string &name) { return "https://127.0.0.1:" + std::to_string(ports[name]); };
    {
        // The lock is held because the listeners are already running and may read these bases from
        // their threads.
        auto lock = world.lock();
        world.setSiteBase(base("site"));
        world.setSubscriptionBase(base("sub"));
    }
    // A listener named in --down is started first and then stopped, so its port is known and still
    // printed below.
    for (const auto &name : options.down) listeners[name]->stop();

    // Every setting goes to standard output, and "ready" comes last with a flush. A test that
    // waits for "ready" therefore has all settings already. VELTO_SUB_HOST and its fallback have
    // no scheme, only host and port.
    std::cout << "VELTO_API_BASES=" << base("api1") << "/api/cabinet," << base("api2") << "/api/cabinet\n"
              << "VELTO_SUB_HOST=127.0.0.1:" << ports["sub"] << "\n"
              << "VELTO_SUB_FALLBACK_HOST=127.0.0.1:" << ports["sub2"] << "\n"
              << "VELTO_SITE=" << base("site") << "\n"
              << "VELTO_STATUS_URL=" << base("site") << "/status.json\n"
              << "VELTO_STATUS_PAGE=" << base("site") << "/status\n"
              << "VELTO_PROBE_URL=" << base("site") << "/generate_204\n"
              << "VELTO_CA_FILE=" << fs::absolute(certs.caCert).string() << "\n"
              << "VELTO_DEVSERVER_CONTROL=" << base("control") << "/__control\n"
              << "ready" << std::endl;
    // The account hint goes to standard error, keeping standard output to the setting lines and
    // "ready".
    std::cerr << "velto-devserver: demo account demo@velto.test, password " << options.world.demoPassword
              << "; certificates " << (certs.created ? "created in " : "reused from ") << options.stateDir.string()
              << "\n";

    if (options.exitWithStdin) {
        // Reads until end of input or a read error, then sends SIGTERM to this process. Since the
        // signal is blocked, it is taken by the sigwait below. The thread is detached and never
        // joined.
        std::thread([] {
            char buf[256];
            while (read(STDIN_FILENO, buf, sizeof buf) > 0) {}
            kill(getpid(), SIGTERM);
        }).detach();
    }

    int received = 0;
    // Returns on the first of SIGINT, SIGTERM or SIGHUP.
    sigwait(&signals, &received);

    // This must come before stop and joinAll. Otherwise workers sleeping in a delay or a hold
    // would keep the joins waiting for up to their full time.
    switches.shutDown(); // wakes delayed answers so the workers can finish
    // Every listener is told to stop before any is joined, so they wind down together rather than
    // one after another.
    for (auto &[_, l] : listeners) l->stop();
    for (auto &[_, l] : listeners) l->joinAll();
    return 0;
}
