// Which engine a location connects through: AppState over the router, with the real core
// engine (the stand-in core library, a stand-in helper) and the system-wide engine talking to a
// fake velto-netd.
#include "app_state.h"

#include "complete.h"
#include "core_log.h"
#include "engine_test_account.h"
#include "fake_netd.h"
#include "fakes.h"
#include "manual_clock.h"
#include "vpn/engine_router.h"
#include "vpn/libxray_ffi_engine.h"
#include "vpn/system_wide_engine.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>

namespace velto {
namespace {

using namespace velto::testing;

// The configuration's only endpoint is already an IPv4 literal, so the daemon must receive this
// text byte for byte, as the SystemWide case checks.
const std::string kConf =
    "[Interface]\nPrivateKey = a2V5\nAddress = 10.8.0.2/32\n\n[Peer]\nEndpoint = 192.0.2.1:51820\n";

// Wires one AppState over an EngineRouter that picks between the core engine and the system-wide
// engine. Member order matters because later members take earlier ones: systemWide holds client,
// and router holds core and systemWide. The lambdas read state, which exists only between SetUp
// and TearDown.
class EngineRoutingTest : public ::testing::Test, protected EngineTestAccount {
protected:
    ManualClock clock;
    LibXrayFfiEngine core{QStringLiteral(STANDIN_LIBRARY), launcher};
    std::unique_ptr<FakeNetd> daemon;
    NetdClient client{folder.file("netd.sock")};
    std::unique_ptr<AppState> state;
    // With no AppState the kill switch is a default KillSwitch. Otherwise each request reads the
    // app's preferences at the moment it is sent, which is why a preference change reaches the
    // next connect.
    SystemWideAwgEngine systemWide{client, [this] { return state ? state->killSwitch() : KillSwitch{}; }};
    // With no AppState the fallback counts as allowed. Otherwise the desktop socksFallback
    // preference decides what an AmneziaWG location does when no daemon answers: it goes through
    // the helper over SOCKS (Way::Socks), or it is refused.
    EngineRouter router{core, &systemWide, [this] { return !state || state->prefs().desktop.socksFallback; }};
    QString awgListen;
    std::vector<VpnState> seen;
    CoreLog coreLog{folder.file("core.log")};

    void SetUp() override {
        // The log paths are set before bootstrap so the core library and the helper started later
        // write where coreLog and helperStarted look.
        qputenv("VELTO_STANDIN_LOG", folder.file("core.log").toUtf8());
        qputenv("FAKE_HELPER_LOG", folder.file("helper.log").toUtf8());
        // awgListen keeps what offer returns. It is later expected as the listen address in the
        // SOCKS connection mode.
        awgListen = offer({"🇩🇪 DE"}, kConf);
        state = std::make_unique<AppState>(account, store, subscriptions, updates, router, checker, clock);
        // Records every state the router reports, across all cases, so each case clears seen
        // before it connects.
        QObject::connect(&router, &VpnEngine::stateChanged, [this](VpnState s) { seen.push_back(s); });
        complete(state->bootstrap());
    }
    void TearDown() override {
        // prepareExit runs while the AppState still exists, so nothing it started outlives the
        // fixture. The environment variables are cleared last.
        complete(state->prepareExit());
        state.reset();
        for (const char *name : {"VELTO_STANDIN_LOG", "FAKE_HELPER_LOG"}) qunsetenv(name);
    }

    void startDaemon() { daemon = std::make_unique<FakeNetd>(folder.file("netd.sock")); }
    // std::nullopt leaves the kill switch unset, which the connect tests expect to act as on.
    void setKillSwitch(std::optional<bool> on, bool lan = false) {
        DesktopPrefs prefs = state->prefs().desktop;
        prefs.killSwitch = on;
        prefs.allowLan = lan;
        complete(state->setDesktopPrefs(prefs));
    }
    // The kill switch's members of every request with op.
    std::vector<KillSwitch> sent(const char *op) const {
        std::vector<KillSwitch> found;
        for (const Json &r : daemon->requests) {
            // A request without kill_switch or allow_lan reads false for that member. Requests are
            // picked by op, not by which keys they carry.
            if (r.value("op", "") == op) found.push_back({r.value("kill_switch", false), r.value("allow_lan", false)});
        }
        return found;
    }
    void connectAwg() {
        state->select(named("AmneziaWG"));
        complete(state->toggle());
        settle(VpnState::Connected);
    }
    void setFallback(bool on) {
        DesktopPrefs prefs = state->prefs().desktop;
        prefs.socksFallback = on;
        complete(state->setDesktopPrefs(prefs));
    }
    const Location &named(const QString &name) {
        for (const Location &l : state->connection().locations())
            if (l.name == name) return l;
        throw std::runtime_error("no location " + name.toStdString());
    }
    // After the state is reached, pending events are processed. This lets signals queued by the
    // transition reach seen and the spies before the checks.
    void settle(VpnState expected) {
        ASSERT_TRUE(waitUntil([&] { return state->connection().vpnState() == expected; }))
            << toString(expected).toStdString();
        QCoreApplication::processEvents();
    }
    // The file appears only if a helper process started and recorded its start, because each case
    // removes it first.
    bool helperStarted() const { return folder.exists("helper.log"); }
    // Without a daemon the op list is simply empty.
    QStringList daemonOps() const { return daemon ? daemon->ops() : QStringList(); }
};

// In the expected table, the AmneziaWG location goes system-wide whenever the daemon is up,
// whatever the fallback. Without the daemon, the fallback alone decides between SOCKS and refusal.
// The other location always uses the core.
TEST_F(EngineRoutingTest, EachLocationGoesWhereItsKindAndTheDaemonSay) {
    enum class Way { Core, SystemWide, Socks, Refused };
    struct Case {
        bool daemonUp;
        bool fallback;
        const char *location;
        Way way;
    } cases[] = {
        {true, true, "AmneziaWG", Way::SystemWide}, {true, false, "AmneziaWG", Way::SystemWide},
        {false, true, "AmneziaWG", Way::Socks},     {false, false, "AmneziaWG", Way::Refused},
        {true, true, "🇩🇪 DE", Way::Core},           {true, false, "🇩🇪 DE", Way::Core},
        {false, true, "🇩🇪 DE", Way::Core},          {false, false, "🇩🇪 DE", Way::Core},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.location) + (c.daemonUp ? ", daemon up" : ", no daemon") +
                     (c.fallback ? ", fallback on" : ", fallback off"));
        // The daemon is recreated per case so its op list starts empty. A down daemon has no
        // socket at all.
        daemon.reset();
        if (c.daemonUp) startDaemon();
        setFallback(c.fallback);
        // The logs are removed so coreLog.methods and helperStarted show this case alone.
        QFile::remove(folder.file("core.log"));
        QFile::remove(folder.file("helper.log"));
        seen.clear();
        state->select(named(QString::fromUtf8(c.location)));

        complete(state->toggle());
        settle(c.way == Way::Refused ? VpnState::Error : VpnState::Connected);
        const bool awg = QString::fromUtf8(c.location) == "AmneziaWG";
        switch (c.way) {
        case Way::Core:
        case Way::Socks: {
            // Core and SOCKS both run the proxy core exactly once, and only SOCKS also starts the
            // helper. A plain core connection has a default ConnectionMode, while SOCKS names the
            // helper's listen address.
            EXPECT_EQ(coreLog.methods(), std::vector<std::string>{"runXray"});
            EXPECT_EQ(helperStarted(), c.way == Way::Socks);
            EXPECT_FALSE(daemonOps().contains("connect"));
            ASSERT_TRUE(state->connection().connectionMode());
            const ConnectionMode expected =
                c.way == Way::Socks ? ConnectionMode{TunnelMode::Socks, awgListen} : ConnectionMode{};
            EXPECT_EQ(*state->connection().connectionMode(), expected);
            break;
        }
        case Way::SystemWide:
            EXPECT_TRUE(coreLog.methods().empty());
            EXPECT_FALSE(helperStarted());
            // The ops are hello then connect, nothing more. The configuration arrives unchanged
            // because its endpoint is already an address.
            EXPECT_EQ(daemonOps(), QStringList({"hello", "connect"}));
            EXPECT_EQ(daemon->config().toStdString(), kConf);
            ASSERT_TRUE(state->connection().connectionMode());
            EXPECT_EQ(state->connection().connectionMode()->tunnel, TunnelMode::SystemWide);
            break;
        case Way::Refused:
            EXPECT_TRUE(coreLog.methods().empty());
            EXPECT_FALSE(helperStarted());
            EXPECT_EQ(state->error(),
                      QStringLiteral("Для режима «вся система» нужна служба velto-netd: она не запущена"));
            EXPECT_EQ(state->connection().connectionMode(), std::nullopt);
            // A refusal never passes through Connected.
            EXPECT_EQ(seen, (std::vector<VpnState>{VpnState::Connecting, VpnState::Error}));
            break;
        }
        // Proxy-core locations never ask the daemon.
        if (!awg) {
            EXPECT_TRUE(daemonOps().isEmpty());
        }
        if (c.way != Way::Refused) {
            EXPECT_EQ(seen, (std::vector<VpnState>{VpnState::Connecting, VpnState::Connected}));
            complete(state->toggle());
            settle(VpnState::Disconnected);
            // The disconnect goes to whichever engine connected: the daemon's tunnel goes down, or
            // the core is stopped.
            if (c.way == Way::SystemWide) {
                EXPECT_EQ(daemonOps().back(), "disconnect");
                EXPECT_FALSE(daemon->tunnelUp());
            } else {
                EXPECT_EQ(coreLog.methods().back(), "stopXray");
            }
        }
    }
}

TEST_F(EngineRoutingTest, TheRefusalIsInTheUsersLanguage) {
    complete(state->setLanguage("en"));
    setFallback(false);
    state->select(named("AmneziaWG"));
    complete(state->toggle());
    settle(VpnState::Error);
    EXPECT_EQ(state->error(), QStringLiteral("System-wide mode needs the velto-netd service: it is not running"));
}

TEST_F(EngineRoutingTest, TheDaemonsRefusalIsShownAndLeavesNothingUp) {
    startDaemon();
    // The daemon refuses the connect with the "system" error. The app must turn that into its own
    // message rather than try the core.
    daemon->answers["connect"].error = QStringLiteral("system");
    state->select(named("AmneziaWG"));
    complete(state->toggle());
    settle(VpnState::Error);
    EXPECT_EQ(state->error(),
              QStringLiteral(
                  "Не удалось подключиться: система не дала настроить туннель (устройство, адреса, маршруты или DNS)"));
    // The daemon connection is closed after the refusal, so nothing of the attempt stays open.
    EXPECT_FALSE(client.isOpen());
    EXPECT_TRUE(coreLog.methods().empty()) << "no falling back once the daemon has answered";
}

// The daemon's "dropped" and the connection's end are the tunnel going down by itself.
TEST_F(EngineRoutingTest, ADropOrALostDaemonIsADrop) {
    struct Case {
        const char *what;
        std::function<void(FakeNetd &)> end;
    } cases[] = {
        {"dropped", [](FakeNetd &d) { d.drop(); }},
        {"connection closed", [](FakeNetd &d) { d.closeAll(); }},
    };
    // One daemon serves both cases. The toggle reconnects the same location after the previous
    // drop.
    startDaemon();
    QSignalSpy drops(&state->connection(), &ConnectionState::tunnelDropped);
    state->select(named("AmneziaWG"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        drops.clear();
        complete(state->toggle());
        settle(VpnState::Connected);
        c.end(*daemon);
        settle(VpnState::Disconnected);
        // Each way of ending counts as exactly one drop.
        EXPECT_EQ(drops.size(), 1);
        // The client is closed in both cases, even when the daemon only reported the drop.
        EXPECT_FALSE(client.isOpen());
    }
    // A disconnect the user asks for is no drop.
    drops.clear();
    complete(state->toggle());
    settle(VpnState::Connected);
    complete(state->toggle());
    settle(VpnState::Disconnected);
    EXPECT_EQ(drops.size(), 0);
}

// A switch between engines while connected stops the other one and is no drop.
TEST_F(EngineRoutingTest, SwitchingBetweenEnginesKeepsTheTunnelUp) {
    startDaemon();
    QSignalSpy drops(&state->connection(), &ConnectionState::tunnelDropped);
    complete(state->toggle());
    settle(VpnState::Connected);
    // The connect time is kept to show that switching engines does not reset connectedSince.
    const QDateTime since = *state->connection().connectedSince();

    complete(state->switchTo(named("AmneziaWG")));
    settle(VpnState::Connected);
    // Moving to the AmneziaWG location stopped the core, and the daemon's tunnel is up.
    EXPECT_EQ(coreLog.methods(), (std::vector<std::string>{"runXray", "stopXray"}));
    EXPECT_TRUE(daemon->tunnelUp());
    EXPECT_EQ(state->connection().connectionMode()->tunnel, TunnelMode::SystemWide);

    complete(state->switchTo(named("🇩🇪 DE")));
    settle(VpnState::Connected);
    // Moving back takes the daemon's tunnel down with a disconnect and runs the core again.
    EXPECT_FALSE(daemon->tunnelUp());
    EXPECT_EQ(daemonOps().back(), "disconnect");
    EXPECT_EQ(coreLog.methods().back(), "runXray");
    EXPECT_EQ(state->connection().connectionMode(), ConnectionMode{});

    // Pending events are processed so a queued Disconnected would be counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), VpnState::Disconnected), 0);
    EXPECT_EQ(drops.size(), 0);
    EXPECT_EQ(state->connection().connectedSince(), since);
}

// A disconnect while the router still asks the daemon calls the connect off.
TEST_F(EngineRoutingTest, ADisconnectWhileTheDaemonIsAskedCallsTheConnectOff) {
    startDaemon();
    // hello never gets an answer, so the router stays in its first exchange and the connect hangs
    // in Connecting.
    daemon->answers["hello"].silent = true;
    state->select(named("AmneziaWG"));
    Task<> connecting = state->toggle();
    ASSERT_TRUE(waitUntil([&] { return daemonOps() == QStringList{"hello"}; }));
    ASSERT_EQ(state->connection().vpnState(), VpnState::Connecting);
    // The second toggle arrives while the first is still waiting on hello. The first task must
    // then finish without ever sending connect.
    complete(state->toggle());
    complete(connecting);
    settle(VpnState::Disconnected);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), VpnState::Connected), 0);
    EXPECT_FALSE(daemonOps().contains("connect"));
    EXPECT_TRUE(coreLog.methods().empty());
}

// Unset, the kill switch is on: the connect reaches the daemon only where it answers.
TEST_F(EngineRoutingTest, TheConnectCarriesTheKillSwitchPreference) {
    struct Case {
        std::optional<bool> on;
        bool lan;
        KillSwitch sent;
    } cases[] = {{std::nullopt, false, {true, false}},
                 {std::nullopt, true, {true, true}},
                 {true, false, {true, false}},
                 {false, false, {false, false}},
                 {false, true, {false, true}}};
    startDaemon();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.on.value_or(-1)) + " " + std::to_string(c.lan));
        setKillSwitch(c.on, c.lan);
        // Requests are cleared so sent("connect") sees this case's connect alone.
        daemon->requests.clear();
        connectAwg();
        EXPECT_EQ(sent("connect"), std::vector<KillSwitch>{c.sent});
        // The daemon's table is in exactly when the connect asked for the kill switch.
        EXPECT_EQ(daemon->table.in, c.sent.on);
        // With the tunnel up, traffic flows, so no block is reported even with the table in.
        EXPECT_FALSE(state->connection().internetBlocked()) << "a tunnel carries the traffic";
        complete(state->toggle());
        settle(VpnState::Disconnected);
        // The disconnect takes the table out as well.
        EXPECT_FALSE(daemon->table.in);
    }
    // The fake daemon's violations must stay empty across all cases.
    EXPECT_TRUE(daemon->violations.isEmpty()) << daemon->violations.join(", ").toStdString();
}

TEST_F(EngineRoutingTest, ChangingTheSwitchWhileConnectedTakesEffectAtOnce) {
    startDaemon();
    // Nothing in: a change waits for the next connect.
    setKillSwitch(false);
    EXPECT_TRUE(daemonOps().isEmpty());
    connectAwg();
    struct Case {
        std::optional<bool> on;
        bool lan;
        // Each row follows the previous one's state. The third row (unset, LAN on) resolves to
        // {true, true}, which the second row already sent, so nothing goes out. The last row
        // (unset, LAN off) comes after {false, false} and sends {true, false}.
        std::vector<KillSwitch> sent; // nothing when the switch as a connect asks for it is the same
        bool tableIn;
    } cases[] = {
        {true, false, {{true, false}}, true},    {true, true, {{true, true}}, true},
        {std::nullopt, true, {}, true},          {false, true, {{false, true}}, false},
        {false, false, {{false, false}}, false}, {std::nullopt, false, {{true, false}}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.on.value_or(-1)) + " " + std::to_string(c.lan));
        daemon->requests.clear();
        setKillSwitch(c.on, c.lan);
        EXPECT_EQ(sent("kill_switch"), c.sent);
        EXPECT_EQ(daemon->table.in, c.tableIn);
        // A change sends only kill_switch requests, never a reconnect.
        EXPECT_EQ(daemon->ops().size(), c.sent.size()) << daemon->ops().join(",").toStdString();
        // The tunnel stays up through every change.
        EXPECT_TRUE(daemon->tunnelUp());
        EXPECT_EQ(state->connection().vpnState(), VpnState::Connected);
    }
    EXPECT_TRUE(daemon->violations.isEmpty()) << daemon->violations.join(", ").toStdString();
}

// "Internet is blocked" while the table holds with no tunnel, until the user's disconnect.
TEST_F(EngineRoutingTest, TheBlockIsSaidWhileNoTunnelCarriesTrafficUntilTheDisconnect) {
    struct Case {
        const char *what;
        bool killSwitch;
        std::function<void(FakeNetd &)> end; // from connected
        VpnState after;
        bool blocked;
    } cases[] = {
        {"dropped", true, [](FakeNetd &d) { d.drop(); }, VpnState::Disconnected, true},
        {"dropped, switch off", false, [](FakeNetd &d) { d.drop(); }, VpnState::Disconnected, false},
        {"the daemon went away", true, [](FakeNetd &d) { d.closeAll(); }, VpnState::Disconnected, true},
        {"still connected", true, [](FakeNetd &) {}, VpnState::Connected, false},
    };
    startDaemon();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        setKillSwitch(c.killSwitch);
        connectAwg();
        c.end(*daemon);
        settle(c.after);
        EXPECT_EQ(state->connection().internetBlocked(), c.blocked);
        EXPECT_EQ(daemon->table.in, c.killSwitch);

        // Requests are cleared so the check below sees only what this disconnect sent.
        daemon->requests.clear();
        complete(state->disconnect());
        settle(VpnState::Disconnected);
        EXPECT_FALSE(state->connection().internetBlocked());
        EXPECT_FALSE(daemon->table.in);
        EXPECT_FALSE(daemon->tunnelUp());
        if (c.killSwitch) {
            // With the kill switch on, lifting the leftover table takes exactly one disconnect.
            EXPECT_EQ(daemonOps(), QStringList({"disconnect"}));
        }
    }
}

TEST_F(EngineRoutingTest, ConnectingAndAFailedConnectBlockWhileTheTableIsIn) {
    startDaemon();
    // The connect is never answered, so the state stays Connecting. That is already reported as
    // blocked.
    daemon->answers["connect"].silent = true;
    state->select(named("AmneziaWG"));
    Task<> connecting = state->toggle();
    ASSERT_TRUE(waitUntil([&] { return daemonOps().contains("connect"); }));
    EXPECT_EQ(state->connection().vpnState(), VpnState::Connecting);
    EXPECT_TRUE(state->connection().internetBlocked());
    // The daemon put its table in first, then its connection ended without an answer.
    daemon->table = {true, false, daemon->callerUid};
    daemon->answers.erase("connect");
    daemon->closeAll();
    complete(connecting);
    settle(VpnState::Error);
    // A connect that failed after the table went in keeps reporting the block.
    EXPECT_TRUE(state->connection().internetBlocked()) << "the table stays after a failed connect";

    // A refusal before anything went in: the daemon's status says there is nothing to block.
    complete(state->disconnect());
    settle(VpnState::Disconnected);
    EXPECT_FALSE(daemon->table.in);
    // bad_config refuses the connect. The app then asks status, which finds no table, so nothing
    // is reported as blocked.
    daemon->answers["connect"].error = QStringLiteral("bad_config");
    complete(state->toggle());
    settle(VpnState::Error);
    EXPECT_FALSE(state->connection().internetBlocked());
    EXPECT_EQ(daemonOps().back(), "status");
}

// A block a drop or the app's exit left is shown from the start, and the app's disconnect lifts it.
TEST_F(EngineRoutingTest, ABlockLeftBeforeTheStartIsShownAndLifted) {
    struct Case {
        const char *what;
        qint64 ownerOffset; // from this uid; -1: nothing in
        bool blocked;
    } cases[] = {{"ours", 0, true}, {"another user's", 1, false}, {"nothing", -1, false}};
    startDaemon();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // ownerOffset 1 puts the table under a different uid than the caller's.
        if (c.ownerOffset >= 0) daemon->table = {true, false, daemon->callerUid + c.ownerOffset};
        daemon->requests.clear();
        // A fresh AppState stands for the app's next start. Its bootstrap asks the daemon for
        // status.
        state = std::make_unique<AppState>(account, store, subscriptions, updates, router, checker, clock);
        complete(state->bootstrap());
        ASSERT_TRUE(waitUntil([&] { return daemonOps().contains("status"); }));
        EXPECT_TRUE(waitUntil([&] { return state->connection().internetBlocked() == c.blocked; }));
        EXPECT_EQ(state->connection().vpnState(), VpnState::Disconnected);

        complete(state->disconnect());
        EXPECT_FALSE(state->connection().internetBlocked());
        // A disconnect is sent only for a block of our own.
        EXPECT_EQ(daemonOps().contains("disconnect"), c.blocked);
        // The daemon's table stays only when another uid owns it.
        EXPECT_EQ(daemon->table.in, c.ownerOffset > 0) << "another user's block is not ours to lift";
        // The table is reset so the next case starts from nothing.
        daemon->table = {};
    }
}

// The app's exit while connected closes the tunnel's connection and leaves the block in.
TEST_F(EngineRoutingTest, TheAppsExitKeepsTheBlockButNotTheTunnel) {
    struct Case {
        bool killSwitch;
        QStringList ops;
    } cases[] = {{true, {"hello", "connect"}}, {false, {"hello", "connect", "disconnect"}}};
    startDaemon();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.killSwitch);
        setKillSwitch(c.killSwitch);
        daemon->requests.clear();
        connectAwg();
        complete(state->prepareExit());
        settle(VpnState::Disconnected);
        ASSERT_TRUE(waitUntil([&] { return !daemon->tunnelUp(); }));
        EXPECT_EQ(daemonOps(), c.ops);
        EXPECT_EQ(daemon->table.in, c.killSwitch);
        daemon->table = {};
    }
}

} // namespace
} // namespace velto
