// AppState driving the real engine, with the stand-in core library loaded for real and a
// stand-in tunnel helper.
#include "app_state.h"

#include "complete.h"
#include "core_log.h"
#include "engine_test_account.h"
#include "fakes.h"
#include "manual_clock.h"
#include "vpn/libxray_ffi_engine.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>

namespace velto {
namespace {

using namespace velto::testing;

// Runs AppState against the real FFI engine and a core library loaded from STANDIN_LIBRARY. Core
// requests are read back from a log file, so tests can assert exactly what the core was told and
// in which order.
class AppStateEngineTest : public ::testing::Test, protected EngineTestAccount {
protected:
    // Declared before state, so it is constructed first and can be passed by reference into
    // AppState.
    LibXrayFfiEngine engine{QStringLiteral(STANDIN_LIBRARY), launcher};
    // Time only moves when a test advances it, which keeps the automatic connection checks
    // deterministic.
    ManualClock clock;
    AppState state{account, store, subscriptions, updates, engine, checker, clock};
    // Every state the engine emits, in order, so tests can count Connected or Disconnected
    // transitions.
    std::vector<VpnState> seen;

    void SetUp() override {
        // Points the core library's request log at the file that the core member reads back. It
        // must be set before any connect.
        qputenv("VELTO_STANDIN_LOG", folder.file("core.log").toUtf8());
        // Sets what the account offers before bootstrap reads it. Each named entry here is later
        // looked up by name through named().
        offer({"🇩🇪 DE", "⚡ Авто", "Белые списки"}, "[Interface]\nPrivateKey = a2V5\n");
        // Connected before bootstrap so that no engine transition is missed.
        QObject::connect(&engine, &VpnEngine::stateChanged, [this](VpnState s) { seen.push_back(s); });
        complete(state.bootstrap());
    }
    // Clears every environment switch the tests set, so a failure, hold or helper log never leaks
    // into the next test.
    void TearDown() override {
        for (const char *name : {"VELTO_STANDIN_LOG", "VELTO_STANDIN_FAIL", "VELTO_STANDIN_HOLD", "FAKE_HELPER_LOG"})
            qunsetenv(name);
    }

    // Reads the same core.log path that SetUp hands to the library.
    CoreLog core{folder.file("core.log")};
    std::vector<Json> coreRequests() const { return core.requests(); }
    std::vector<std::string> methods() const { return core.methods(); }
    Json lastCoreConfig() const { return core.lastConfig(); }
    // Engine states arrive through the event loop, so this polls instead of reading the state
    // once. On timeout it reports the awaited state's name.
    void settle(VpnState expected) {
        ASSERT_TRUE(waitUntil([&] { return state.connection().vpnState() == expected; }))
            << toString(expected).toStdString();
    }
    // Returns a reference into the current location list. It stays valid only while that list is
    // not replaced, and a missing name throws.
    const Location &named(const QString &name) {
        for (const Location &l : state.connection().locations())
            if (l.name == name) return l;
        throw std::runtime_error("no location " + name.toStdString());
    }
};

TEST_F(AppStateEngineTest, ConnectReconnectForAdblockAndDisconnect) {
    complete(state.toggle());
    settle(VpnState::Connected);
    // Without ad blocking, the tunnel's DNS is the single default resolver.
    EXPECT_EQ(lastCoreConfig()["inbounds"][0]["settings"]["dns"], Json::array({"1.1.1.1"}));
    const QDateTime since = *state.connection().connectedSince();
    // Lets the clock move on, so a reset connection start time would show up as a different value
    // below.
    QTest::qWait(20);

    // Turning ad blocking on while connected restarts the core: the log then reads runXray,
    // stopXray, runXray.
    complete(state.setAdblock(true));
    settle(VpnState::Connected);
    // Waits for the reconnect's states to reach seen, since they arrive asynchronously.
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 4; }));
    EXPECT_EQ(methods(), (std::vector<std::string>{"runXray", "stopXray", "runXray"}));
    EXPECT_EQ(lastCoreConfig()["inbounds"][0]["settings"]["dns"], Json::array({"94.140.14.14", "94.140.15.15"}));
    // The reconnect keeps the original connection start time.
    EXPECT_EQ(state.connection().connectedSince(), since);

    complete(state.toggle());
    settle(VpnState::Disconnected);
    EXPECT_EQ(methods().back(), "stopXray");
    EXPECT_EQ(state.connection().connectedSince(), std::nullopt);
    // The ad-block reconnect emits no Disconnected, so the only one in seen comes from the final
    // toggle.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), VpnState::Disconnected), 1);
}

// The text the core gets for an AmneziaWG location with ad blocking, after the desktop rewrite,
// byte for byte: member order and number forms included. PORT is where the helper listens.
TEST_F(AppStateEngineTest, TheCoreGetsAnAwgLocationWithAdblockAsBefore) {
    // The expected core configuration as one exact string. The comparison below is on raw text, so
    // member order and number formatting both matter.
    const std::string golden =
        R"({"log":{"loglevel":"warning"},"inbounds":[{"tag":"tun","protocol":"tun","port":0,"settings":)"
        R"({"name":"Velto VPN","mtu":1500,"gateway":["172.19.0.1/30"],"dns":["94.140.14.14","94.140.15.15"],)"
        R"("autoSystemRoutingTable":["0.0.0.0/0"],"autoSystemWfpBlockLeak":["dns","misconfigtun"]},)"
        R"("sniffing":{"enabled":true,"destOverride":["http","tls","quic"],"routeOnly":true}}],)"
        R"("outbounds":[{"tag":"proxy","protocol":"socks","settings":{"servers":[{"address":"127.0.0.1","port":PORT}]}},)"
        R"({"tag":"direct","protocol":"freedom"},{"tag":"block","protocol":"blackhole"}],)"
        R"("routing":{"domainStrategy":"AsIs","rules":[{"type":"field","ip":["127.0.0.0/8","10.0.0.0/8",)"
        R"("172.16.0.0/12","192.168.0.0/16","100.64.0.0/10"],"outboundTag":"direct"}]},)"
        R"("dns":{"servers":["94.140.14.14","94.140.15.15"]}})";
    const std::string listen = named("AmneziaWG").awg->listen;
    std::string expected = golden;
    expected.replace(expected.find("PORT"), 4, listen.substr(listen.rfind(':') + 1));

    // Ad blocking is set before the location is selected and connected, so the first and only
    // runXray already carries the ad-block DNS.
    complete(state.setAdblock(true));
    state.select(named("AmneziaWG"));
    complete(state.toggle());
    settle(VpnState::Connected);
    const std::vector<Json> requests = coreRequests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back()["method"], "runXray");
    // Compares the payload string itself, not the parsed JSON, which is what pins member order.
    EXPECT_EQ(requests.back()["payload"]["xrayJson"].get<std::string>(), expected);
    complete(state.toggle());
    settle(VpnState::Disconnected);
}

TEST_F(AppStateEngineTest, ACoreFailureIsShownWithItsMessage) {
    // Makes the core's run call fail with this message. The UI error shows it after a fixed
    // prefix.
    qputenv("VELTO_STANDIN_FAIL", "failed to create tun: Access is denied.");
    complete(state.toggle());
    settle(VpnState::Error);
    EXPECT_EQ(state.error(), QStringLiteral("Не удалось подключиться: failed to create tun: Access is denied."));
    // A failed connect sets no connection start time.
    EXPECT_EQ(state.connection().connectedSince(), std::nullopt);

    // The next press tries again from the error state.
    qunsetenv("VELTO_STANDIN_FAIL");
    complete(state.toggle());
    settle(VpnState::Connected);
    // The successful retry clears the earlier error.
    EXPECT_EQ(state.error(), std::nullopt);
}

TEST_F(AppStateEngineTest, TheSuggestionSwitchesToTheHelperWithoutADisconnect) {
    // With this checker reply, the automatic check that follows a connect suggests the AmneziaWG
    // location.
    checker.reply.value = CheckResult{0, std::nullopt};
    state.select(named("Белые списки"));
    complete(state.toggle());
    settle(VpnState::Connected);
    const QDateTime since = *state.connection().connectedSince();
    // The check runs only once the manual clock passes kAutoCheckDelay.
    clock.advance(AppState::kAutoCheckDelay);
    ASSERT_TRUE(waitUntil([&] { return checker.calls == 1 && !state.connection().checking(); }));
    ASSERT_TRUE(state.connection().suggestion());
    EXPECT_EQ(state.connection().suggestion()->name, "AmneziaWG");

    // Switching to the suggestion keeps the connection start time and emits no Disconnected,
    // unlike a toggle off and on.
    complete(state.applySuggestion());
    settle(VpnState::Connected);
    EXPECT_EQ(state.connection().connectedSince(), since);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), VpnState::Disconnected), 0);
    const Json started = lastCoreConfig();
    // The helper-only section is kept out of the configuration the core receives.
    EXPECT_FALSE(started.contains("_awg"));
    // The core's way out is where the helper listens.
    const Json server = started["outbounds"][0]["settings"]["servers"][0];
    EXPECT_EQ(server["address"].get<std::string>() + ":" + std::to_string(server["port"].get<int>()),
              named("AmneziaWG").awg->listen);
    // No helper configuration file remains on disk after the switch.
    EXPECT_FALSE(QFile::exists(folder.file("run/awg.conf")));
    // A second delay brings a second check, so the check schedule continues after the switch.
    clock.advance(AppState::kAutoCheckDelay);
    ASSERT_TRUE(waitUntil([&] { return checker.calls == 2 && !state.connection().checking(); }))
        << checker.calls << state.connection().checking() << toString(state.connection().vpnState()).toStdString();
}

TEST_F(AppStateEngineTest, TheHelperEndingUnderTheTunnelIsADropThatStopsTheCore) {
    // Has the helper record its process id as a line "pid N", so the test can kill it from
    // outside.
    qputenv("FAKE_HELPER_LOG", folder.file("helper.log").toUtf8());
    QSignalSpy drops(&state.connection(), &ConnectionState::tunnelDropped);
    state.select(named("AmneziaWG"));
    complete(state.toggle());
    settle(VpnState::Connected);
    const QString helperLog = QString::fromStdString(folder.read("helper.log"));
    const QRegularExpressionMatch pid =
        QRegularExpression(QStringLiteral("^pid (\\d+)$"), QRegularExpression::MultilineOption).match(helperLog);
    ASSERT_TRUE(pid.hasMatch()) << helperLog.toStdString();

    ::kill(pid_t(pid.captured(1).toInt()), SIGKILL);
    settle(VpnState::Disconnected);
    // The helper's death makes the engine stop the core as well.
    EXPECT_EQ(methods(), (std::vector<std::string>{"runXray", "stopXray"}));
    // tunnelDropped fires only for a disconnect the user did not ask for.
    EXPECT_EQ(drops.size(), 1) << "the user did not ask for it";

    // A disconnect the user asks for is no drop.
    complete(state.toggle());
    settle(VpnState::Connected);
    complete(state.toggle());
    settle(VpnState::Disconnected);
    EXPECT_EQ(drops.size(), 1);
}

// Called off while the core still starts, the connect leaves no tunnel; after a sign-out its
// location, the old account's, is not remembered either.
TEST_F(AppStateEngineTest, ADisconnectOrSignOutWhileConnectingCallsTheConnectOff) {
    // Each case calls off a connect that is still in progress, once by toggling and once by
    // signing out.
    struct Case {
        const char *what;
        std::function<Task<>()> callOff;
        bool signsOut;
    } cases[] = {
        {"disconnect", [this] { return state.toggle(); }, false},
        {"sign-out", [this] { return state.logout(); }, true},
    };
    // Makes the core hold runXray until the "core released" file exists, which keeps the connect
    // in progress.
    qputenv("VELTO_STANDIN_HOLD", folder.file("core released").toUtf8());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each pass removes the release file and the core log, so the hold and the method list
        // start afresh.
        QFile::remove(folder.file("core released"));
        QFile::remove(folder.file("core.log"));
        seen.clear();
        Task<> connecting = state.toggle();
        // The call-off is issued only after the core has received runXray, so the connect is
        // genuinely under way.
        ASSERT_TRUE(waitUntil([&] { return methods() == std::vector<std::string>{"runXray"}; }))
            << "the core is starting";
        Task<> calledOff = c.callOff();
        // Releases the held core call only after the call-off has begun.
        folder.put("core released", "");
        complete(connecting);
        complete(calledOff);
        settle(VpnState::Disconnected);
        // The connect that was called off still ends with the core stopped, and it never reaches
        // Connected.
        EXPECT_EQ(methods(), (std::vector<std::string>{"runXray", "stopXray"}));
        EXPECT_EQ(std::count(seen.begin(), seen.end(), VpnState::Connected), 0);
        if (c.signsOut) {
            // Signing out also forgets the old account's recent locations.
            EXPECT_TRUE(state.connection().recentLocations().isEmpty())
                << state.connection().recentLocations().join(u',').toStdString();
        }
    }
}

TEST_F(AppStateEngineTest, ClosingWhileConnectedStopsTheCoreFirst) {
    complete(state.toggle());
    settle(VpnState::Connected);
    // prepareExit has already stopped the core by the time it completes, which is checked before
    // waiting for the state to settle.
    complete(state.prepareExit());
    EXPECT_EQ(methods(), (std::vector<std::string>{"runXray", "stopXray"}));
    settle(VpnState::Disconnected);
}

} // namespace
} // namespace velto
