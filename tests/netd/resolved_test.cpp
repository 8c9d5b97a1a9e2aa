// systemd-resolved over D-Bus: a stand-in for resolved owns org.freedesktop.resolve1 on a private bus
// (dbus-daemon, pointed at by DBUS_SYSTEM_BUS_ADDRESS) and records each call; the tunnel gives it our
// link's DNS, the "~." domain and the default route, and takes them back on down.

#include <gtest/gtest.h>
#include <net/if.h>
#include <sys/stat.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "resolved.h"
#include "support/child_process.h"
#include "support/namespace.h"
#include "support/netns.h"
#include "system_tunnel.h"

namespace netd::test {
namespace {

using namespace std::chrono_literals;

// Owns org.freedesktop.resolve1 on the given bus from its own thread and records each method call
// as one line: member, link index, then the method's details.
class FakeResolved {
public:
    explicit FakeResolved(const std::string &address) {
        thread_ = std::thread([this, address] { serve(address); });
        // Waits up to 100 × 50 ms, 5 seconds, for the name to be taken; a timeout is not an error
        // here, so callers check ready().
        for (int i = 0; i < 100 && !ready_; ++i) std::this_thread::sleep_for(50ms);
    }
    ~FakeResolved() {
        // The serving loop sees stop_ within about 50 ms, the sd_bus_wait timeout, then closes the
        // bus, which drops the name.
        stop_ = true;
        thread_.join();
    }
    bool ready() const { return ready_; }
    std::vector<std::string> calls() {
        // Returns a copy under the lock because the serving thread appends while the test reads.
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    static int record(sd_bus_message *message, void *data, sd_bus_error *) {
        auto *self = static_cast<FakeResolved *>(data);
        std::string call = sd_bus_message_get_member(message);
        int index = 0;
        sd_bus_message_read(message, "i", &index);
        call += " " + std::to_string(index);
        const std::string member = sd_bus_message_get_member(message);
        if (member == "SetLinkDNS") {
            sd_bus_message_enter_container(message, 'a', "(iay)");
            while (sd_bus_message_enter_container(message, 'r', "iay") > 0) {
                int family = 0;
                const void *bytes = nullptr;
                size_t size = 0;
                sd_bus_message_read(message, "i", &family);
                sd_bus_message_read_array(message, 'y', &bytes, &size);
                call += " " + std::to_string(family) + ":" + std::to_string(size) + ":" +
                        std::to_string(static_cast<const unsigned char *>(bytes)[size - 1]);
                sd_bus_message_exit_container(message);
            }
        } else if (member == "SetLinkDomains") {
            sd_bus_message_enter_container(message, 'a', "(sb)");
            const char *domain = nullptr;
            int routing = 0;
            // Reading (sb) entries until the read returns 0 at the array's end gives " ~.:1" for
            // the routing-only domain.
            while (sd_bus_message_read(message, "(sb)", &domain, &routing) > 0)
                call += std::string(" ") + domain + ":" + std::to_string(routing);
        } else if (member == "SetLinkDefaultRoute") {
            int on = 0;
            sd_bus_message_read(message, "b", &on);
            call += " " + std::to_string(on);
        }
        {
            std::lock_guard lock(self->mutex_);
            self->calls_.push_back(call);
        }
        // Every method replies with an empty return, so the caller's call succeeds.
        return sd_bus_reply_method_return(message, "");
    }

    void serve(const std::string &address) {
        static const sd_bus_vtable vtable[] = {SD_BUS_VTABLE_START(0),
                                               SD_BUS_METHOD("SetLinkDNS", "ia(iay)", "", record, 0),
                                               SD_BUS_METHOD("SetLinkDomains", "ia(sb)", "", record, 0),
                                               SD_BUS_METHOD("SetLinkDefaultRoute", "ib", "", record, 0),
                                               SD_BUS_METHOD("RevertLink", "i", "", record, 0),
                                               SD_BUS_VTABLE_END};
        sd_bus *bus = nullptr;
        if (sd_bus_new(&bus) < 0) return;
        // set_bus_client makes this a client of a bus daemon, as requesting a well-known name
        // needs; ready_ is set only when every step succeeded.
        if (sd_bus_set_address(bus, address.c_str()) >= 0 && sd_bus_set_bus_client(bus, 1) >= 0 &&
            sd_bus_start(bus) >= 0 &&
            sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/resolve1", "org.freedesktop.resolve1.Manager",
                                     vtable, this) >= 0 &&
            sd_bus_request_name(bus, "org.freedesktop.resolve1", 0) >= 0) {
            ready_ = true;
            while (!stop_) {
                // A positive result means a message was handled and more may be queued, so it
                // processes again before waiting.
                if (sd_bus_process(bus, nullptr) > 0) continue;
                sd_bus_wait(bus, 50000);
            }
        }
        sd_bus_flush_close_unref(bus);
    }

    std::thread thread_;
    std::atomic<bool> ready_{false};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

class Resolved : public testing::Test {
protected:
    void SetUp() override {
        std::optional<std::string> reason;
        if (::geteuid() != 0)
            reason = "needs root for network namespaces";
        else if (::access("/usr/bin/dbus-daemon", X_OK) != 0)
            reason = "needs dbus-daemon (scripts/install-deps)";
        if (reason) {
            // FAIL or GTEST_SKIP in SetUp keeps the test body from running; under CI a missing
            // prerequisite is an error rather than a skip.
            if (burrowd::test::e2eRequired()) FAIL() << *reason << " (CI=true: these tests must run)";
            GTEST_SKIP() << *reason;
        }
        folder = std::make_unique<TempFolder>();
        bus = std::make_unique<burrowd::test::ChildProcess>(
            std::vector<std::string>{"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address",
                                     "--address=unix:path=" + folder->path() + "/bus"});
        // With --print-address the daemon writes its address as the first line of output, and that
        // line is what clients get.
        const auto address = bus->readLine(10s);
        ASSERT_TRUE(address) << bus->errors();
        busAddress = *address;
        // The old value is kept for TearDown; the override makes code that connects to the system
        // bus reach this private daemon.
        saved = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")
                    ? std::optional<std::string>(std::getenv("DBUS_SYSTEM_BUS_ADDRESS"))
                    : std::nullopt;
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", busAddress.c_str(), 1);
    }
    void TearDown() override {
        // Puts back the value SetUp found, or removes the variable if none was saved, then stops
        // the daemon if one was started.
        if (saved)
            ::setenv("DBUS_SYSTEM_BUS_ADDRESS", saved->c_str(), 1);
        else
            ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        if (bus) {
            bus->signal(SIGTERM);
            bus->wait(5s);
        }
    }
    std::unique_ptr<TempFolder> folder;
    std::unique_ptr<burrowd::test::ChildProcess> bus;
    std::string busAddress;
    std::optional<std::string> saved;
};

TEST_F(Resolved, SeenOnlyWhileItsNameHasAnOwner) {
    EXPECT_FALSE(resolvedRuns());
    {
        FakeResolved resolved(busAddress);
        ASSERT_TRUE(resolved.ready());
        // resolvedRuns is expected to follow whether the name has an owner; when the block ends
        // the destructor closes the connection and releases it.
        EXPECT_TRUE(resolvedRuns());
    }
    EXPECT_FALSE(resolvedRuns());
}

TEST_F(Resolved, TheTunnelsLinkGetsOurDnsAndGivesItBack) {
    FakeResolved resolved(busAddress);
    ASSERT_TRUE(resolved.ready());
    TestNamespace ns("ndr");
    SystemOptions options;
    ::mkdir((folder->path() + "/state").c_str(), 0700);
    options.stateDir = folder->path() + "/state";
    options.resolvConf = folder->write("resolv.conf", "nameserver 192.0.2.53\n");
    options.dns = DnsMode::automatic;
    // The script drains its standard input, prints one line and then sleeps, so the tunnel sees a
    // helper that reports and stays up.
    options.burrowd = folder->write("burrowd", "#!/bin/sh\ncat >/dev/null\necho 'tun velto'\nexec sleep 300\n", 0755);
    Plan plan;
    plan.addresses = {burrowd::Prefix{asio::ip::make_address("10.9.0.2"), 32}};
    plan.dns = {asio::ip::make_address("10.9.0.1"), asio::ip::make_address("fd00:9::1")};
    plan.mtu = 1280;
    plan.config = "[Interface]\n";
    const std::string before = ns.dump();
    std::string index;
    // Interface work happens inside the test namespace; the index is carried out so the call made
    // on down can be checked against it.
    ns.run([&] {
        SystemTunnel tunnel(options);
        const auto result = tunnel.up(plan);
        ASSERT_TRUE(std::holds_alternative<Connected>(result)) << std::get<Failure>(result).message;
        index = std::to_string(::if_nametoindex("velto0"));
        // DNS, the routing-only ~. domain and the default route are set on the tunnel link in this
        // order, and nothing else is sent during up.
        EXPECT_EQ(resolved.calls(), (std::vector<std::string>{"SetLinkDNS " + index + " 2:4:1 10:16:1",
                                                              "SetLinkDomains " + index + " ~.:1",
                                                              "SetLinkDefaultRoute " + index + " 1"}));
        tunnel.down();
    });
    EXPECT_EQ(resolved.calls().back(), "RevertLink " + index);
    // Down adds exactly one call, RevertLink, making four in all.
    EXPECT_EQ(resolved.calls().size(), 4u);
    EXPECT_EQ(readFile(options.resolvConf), "nameserver 192.0.2.53\n") << "resolv.conf is not touched";
    // The namespace's dump must match the one taken before up, so down removed everything up
    // created.
    EXPECT_EQ(ns.dump(), before);
}

} // namespace
} // namespace netd::test
