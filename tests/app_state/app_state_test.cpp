#include "app_state.h"

#include "api/api_exception.h"
#include "api/http.h"
#include "fake_services.h"
#include "manual_clock.h"

#include <QSignalSpy>
#include <QTest>
#include "complete.h"

#include <gtest/gtest.h>

namespace velto {
namespace {

using namespace velto::testing;
using namespace std::chrono_literals;

const char *kTokens = R"({"access_token":"a","refresh_token":"r","expires_in":3600})";
const QString kUrl = QStringLiteral("https://sub.example/u/tok123");

Json locationJson(const std::string &remarks, const std::string &tag) {
    return Json{{"remarks", remarks}, {"outbounds", Json::array({{{"tag", tag}}})}};
}

// 🇩🇪 DE (country), Авто (auto), Белые списки (whitelist), 🇫🇮 FI (country)
std::string standardBody() {
    return Json::array({locationJson("🇩🇪 DE", "de"), locationJson("⚡ Авто", "auto"),
                        locationJson("Белые списки", "wl"), locationJson("🇫🇮 FI", "fi")})
        .dump();
}

Subscription activeSubscription(bool active = true) {
    Subscription s;
    s.hasSubscription = true;
    s.isActive = active;
    s.subscriptionUrl = kUrl;
    return s;
}

QStringList namesOf(const std::vector<Location> &locations) {
    QStringList names;
    for (const Location &l : locations) names << l.name;
    return names;
}

class AppStateTest : public ::testing::Test, protected FakeServices {
protected:
    ManualClock clock;
    AppState state{account, store, subscriptions, updates, engine, prober, clock};

    void SetUp() override {
        account.subscriptionReply.value = activeSubscription();
        subscriptions.bodyReply.value = standardBody();
    }

    void signedIn() { secure.entries.insert("velto_tokens", kTokens); }
    void prefsFile(const std::string &json) { folder.put("prefs.json", json); }
    void boot() { complete(state.bootstrap()); }
    // Engine states arrive through the event loop.
    void settle(VpnState expected) {
        ASSERT_TRUE(waitUntil([&] { return state.vpnState() == expected; })) << toString(expected).toStdString();
    }
    void connectNow() {
        complete(state.toggle());
        settle(VpnState::Connected);
    }
    const Location &named(const QString &name) {
        for (const Location &l : state.locations())
            if (l.name == name) return l;
        throw std::runtime_error("no location " + name.toStdString());
    }
};

// --- start --------------------------------------------------------------------------------

TEST_F(AppStateTest, FirstStartIsSignedOutWithDefaults) {
    // Held at the keychain: the start cannot be over, however fast the files are read.
    Gate keychainAnswers;
    secure.readGate = &keychainAnswers;
    Task<> running = state.bootstrap();
    EXPECT_TRUE(state.booting());
    EXPECT_EQ(state.rootPage(), AppState::RootPage::Starting);
    keychainAnswers.open();
    complete(running);

    EXPECT_FALSE(state.booting());
    EXPECT_EQ(state.rootPage(), AppState::RootPage::SignedOut);
    EXPECT_EQ(state.language(), "ru");
    EXPECT_FALSE(state.autoConnect());
    EXPECT_FALSE(state.adblock());
    EXPECT_EQ(state.selected(), std::nullopt);
    EXPECT_EQ(state.prefs().supportSeen, 0);
    EXPECT_EQ(account.count(QStringLiteral("me")), 0);
    EXPECT_FALSE(folder.exists("prefs.json"));  // reading writes nothing
}

TEST_F(AppStateTest, StoredTokensOpenTheHomeScreen) {
    signedIn();
    boot();
    EXPECT_EQ(state.rootPage(), AppState::RootPage::SignedIn);
    EXPECT_EQ(account.count(QStringLiteral("me")), 1);
}

TEST_F(AppStateTest, PreferencesAreReadTolerantly) {
    struct Case {
        std::string file;
        std::function<void(const AppState &)> check;
    } cases[] = {
        {R"({"language":""})", [](auto &s) { EXPECT_EQ(s.language(), "ru"); }},
        {R"({"language":7})", [](auto &s) { EXPECT_EQ(s.language(), "ru"); }},
        {R"({"language":"en"})", [](auto &s) { EXPECT_EQ(s.language(), "en"); }},
        {R"({"supportSeen":12.7})", [](auto &s) { EXPECT_EQ(s.prefs().supportSeen, 12); }},
        {R"({"supportSeen":"12"})", [](auto &s) { EXPECT_EQ(s.prefs().supportSeen, 0); }},
        {R"({"supportSeen":1e30})", [](auto &s) { EXPECT_EQ(s.prefs().supportSeen, 0); }},
        {R"({"selected":5})", [](auto &s) { EXPECT_EQ(s.selected(), std::nullopt); }},
        {R"({"selected":"🇩🇪 DE"})", [](auto &s) { EXPECT_EQ(s.selected(), QStringLiteral("🇩🇪 DE")); }},
        {R"({"autoConnect":"true","adblock":1})",
         [](auto &s) {
             EXPECT_FALSE(s.autoConnect());
             EXPECT_FALSE(s.adblock());
         }},
        {R"({"autoConnect":true,"adblock":true})",
         [](auto &s) {
             EXPECT_TRUE(s.autoConnect());
             EXPECT_TRUE(s.adblock());
         }},
        {R"({"excludedApps":["a.exe",1,true,null,"a.exe"],"presetApps":"b.exe"})",
         [](auto &s) {
             EXPECT_EQ(s.prefs().excludedApps, QStringList({"a.exe", "1", "true", "null"}));
             EXPECT_TRUE(s.prefs().presetApps.isEmpty());
         }},
        {R"({"reminderFor":3})", [](auto &s) { EXPECT_EQ(s.prefs().reminderFor, ""); }},
        {R"([1,2])", [](auto &s) { EXPECT_EQ(s.language(), "ru"); }},
        {R"({"language":"en",)", [](auto &s) { EXPECT_EQ(s.language(), "ru"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        TempFolder own;
        own.put("prefs.json", c.file);
        FileLocalStore ownStore(own.path());
        AppState fresh(account, ownStore, subscriptions, updates, engine, prober);
        complete(fresh.bootstrap());
        EXPECT_FALSE(fresh.booting());
        c.check(fresh);
    }
}

TEST_F(AppStateTest, UnreadableSignInCountsAsSignedOut) {
    for (const char *stored : {"garbage", R"({"access_token":"a"})", R"([])"}) {
        secure.entries.insert("velto_tokens", stored);
        AppState fresh(account, store, subscriptions, updates, engine, prober);
        complete(fresh.bootstrap());
        EXPECT_EQ(fresh.rootPage(), AppState::RootPage::SignedOut) << stored;
    }
    secure.failing = true;
    boot();
    EXPECT_EQ(state.rootPage(), AppState::RootPage::SignedOut);
}

// On unless the file says false: the SOCKS mode is what the app did before velto-netd.
TEST_F(AppStateTest, TheSocksFallbackIsKeptWithThePreferences) {
    struct Case {
        const char *file;
        bool on;
    } cases[] = {{"{}", true}, {R"({"socksFallback":false})", false}, {R"({"socksFallback":"no"})", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        prefsFile(c.file);
        boot();
        EXPECT_EQ(state.prefs().desktop.socksFallback, c.on);
    }
    DesktopPrefs prefs = state.prefs().desktop;
    prefs.socksFallback = false;
    complete(state.setDesktopPrefs(prefs));
    EXPECT_EQ(Json::parse(folder.read("prefs.json"))["socksFallback"], false);
}

// Unset, the kill switch follows the daemon: on for a connect (which reaches the daemon only
// where it answers), and shown on once the daemon has answered.
TEST_F(AppStateTest, TheKillSwitchAndTheLocalNetworkAreKeptWithThePreferences) {
    struct Case {
        const char *file;
        std::optional<bool> stored;
        bool lan;
        KillSwitch connectAsks;
        bool shownWithDaemon, shownWithout;
    } cases[] = {
        {"{}", std::nullopt, false, {true, false}, true, false},
        {R"({"killSwitch":null,"allowLan":true})", std::nullopt, true, {true, true}, true, false},
        {R"({"killSwitch":true})", true, false, {true, false}, true, true},
        {R"({"killSwitch":false,"allowLan":true})", false, true, {false, true}, false, false},
        {R"({"killSwitch":"off","allowLan":"yes"})", std::nullopt, false, {true, false}, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        prefsFile(c.file);
        boot();
        EXPECT_EQ(state.prefs().desktop.killSwitch, c.stored);
        EXPECT_EQ(state.prefs().desktop.allowLan, c.lan);
        EXPECT_EQ(state.killSwitch(), c.connectAsks);
        for (const bool daemon : {true, false}) {
            engine.killSwitchService = daemon;
            EXPECT_EQ(state.killSwitchShown(), daemon ? c.shownWithDaemon : c.shownWithout) << daemon;
        }
    }
    DesktopPrefs prefs = state.prefs().desktop;
    prefs.killSwitch = false;
    prefs.allowLan = true;
    complete(state.setDesktopPrefs(prefs));
    const Json written = Json::parse(folder.read("prefs.json"));
    EXPECT_EQ(written["killSwitch"], false);
    EXPECT_EQ(written["allowLan"], true);
    boot();
    EXPECT_EQ(state.prefs().desktop.killSwitch, false);
    EXPECT_EQ(state.prefs().desktop.allowLan, true);
}

// A change of the switch as a connect asks for it reaches the engine at once; others do not.
TEST_F(AppStateTest, ChangingTheKillSwitchTellsTheEngine) {
    engine.killSwitch = [this] { return state.killSwitch(); };
    boot();
    struct Case {
        std::optional<bool> on;
        bool lan;
        bool notifies;
    } cases[] = {{true, false, false}, {false, false, true}, {false, true, true},
                 {std::nullopt, true, true}, {true, true, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.on.value_or(-1)) + " " + std::to_string(c.lan));
        engine.applied.clear();
        DesktopPrefs prefs = state.prefs().desktop;
        prefs.killSwitch = c.on;
        prefs.allowLan = c.lan;
        complete(state.setDesktopPrefs(prefs));
        EXPECT_EQ(engine.applied.size(), c.notifies ? 1u : 0u);
        if (c.notifies) EXPECT_EQ(engine.applied[0], (KillSwitch{c.on.value_or(true), c.lan}));
    }
}

TEST_F(AppStateTest, TheInternetIsSaidBlockedOnlyWhileTheBlockHoldsWithoutATunnel) {
    boot();
    struct Case {
        VpnState state;
        bool block;
        bool blocked;
    } cases[] = {
        {VpnState::Connecting, true, true},     {VpnState::Error, true, true},
        {VpnState::Disconnected, true, true},   {VpnState::Connected, true, false},
        {VpnState::Disconnecting, true, false}, {VpnState::Connecting, false, false},
        {VpnState::Error, false, false},        {VpnState::Disconnected, false, false},
    };
    QSignalSpy changed(&state, &AppState::changed);
    for (const Case &c : cases) {
        SCOPED_TRACE(toString(c.state).toStdString() + (c.block ? " block" : ""));
        changed.clear();
        engine.setBlocking(c.block);
        emit engine.stateChanged(c.state);
        EXPECT_EQ(state.internetBlocked(), c.blocked);
        EXPECT_GE(changed.size(), 1);
    }
}

// The user's disconnect lifts the block, the window's close keeps it (fail closed).
TEST_F(AppStateTest, TheDisconnectLiftsTheBlockTheExitKeepsIt) {
    engine.killSwitch = [this] { return state.killSwitch(); };
    signedIn();
    boot();
    connectNow();
    ASSERT_TRUE(engine.block);
    complete(state.prepareExit());
    EXPECT_EQ(engine.shutdownCalls, 1);
    EXPECT_EQ(engine.disconnectCalls, 0);
    settle(VpnState::Disconnected);
    EXPECT_TRUE(state.internetBlocked());

    complete(state.disconnect());
    EXPECT_EQ(engine.disconnectCalls, 1);
    EXPECT_FALSE(engine.block);
    settle(VpnState::Disconnected);
    EXPECT_FALSE(state.internetBlocked());
}

TEST_F(AppStateTest, PreferencesAreWrittenInTheirOrderCarryingUnknownOnesThrough) {
    prefsFile(R"({"supportSeen":12.7,"excludedApps":["x.exe"],"presetApps":["y.exe"],"reminderFor":"r1"})");
    boot();
    complete(state.setLanguage("en"));
    EXPECT_EQ(folder.read("prefs.json"),
              R"({"autoConnect":false,"selected":null,"language":"en","supportSeen":12,)"
              R"("excludedApps":["x.exe"],"presetApps":["y.exe"],"reminderFor":"r1","adblock":false,)"
              R"("recentLocations":[],"closeToTray":true,"trayNoticeShown":false,"notifyDrop":true,)"
              R"("notifySuggestion":true,"notifyEnding":true,"endingNoticeFor":"","socksFallback":true,)"
              R"("killSwitch":null,"allowLan":false})");
    complete(state.setAutoConnect(true));
    complete(state.setAdblock(true));
    Json written = Json::parse(folder.read("prefs.json"));
    EXPECT_EQ(written["autoConnect"], true);
    EXPECT_EQ(written["adblock"], true);
}

TEST_F(AppStateTest, AFailedPreferenceWriteIsNotReported) {
    TempFolder other;
    other.put("blocked", "x");
    FileLocalStore blocked(other.file("blocked/inside"));
    AppState fresh(account, blocked, subscriptions, updates, engine, prober);
    complete(fresh.bootstrap());
    EXPECT_NO_THROW(complete(fresh.setLanguage("en")));
    EXPECT_EQ(fresh.language(), "en");
    EXPECT_EQ(fresh.error(), std::nullopt);
}

TEST_F(AppStateTest, TheUpdateCheckDoesNotHoldUpTheStart) {
    Gate gate;
    updates.reply.gate = &gate;
    updates.reply.value = AppUpdate{"0.5.0", QUrl("https://example.net/dl")};
    boot();
    EXPECT_EQ(state.update().has_value(), false);
    QSignalSpy changes(&state, &AppState::changed);
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return state.update().has_value(); }));
    EXPECT_EQ(state.update()->version, "0.5.0");
    EXPECT_EQ(changes.count(), 1);
}

// --- locations ----------------------------------------------------------------------------

TEST_F(AppStateTest, RefreshDownloadsSavesAndOffersLocations) {
    subscriptions.awg = {awgLocation("[Peer]\nEndpoint = 203.0.113.7:51820\n", "AmneziaWG")};
    signedIn();
    boot();
    EXPECT_EQ(subscriptions.fetchedUrls, QStringList{kUrl});
    EXPECT_EQ(subscriptions.awgUrls, QStringList{kUrl});
    EXPECT_EQ(namesOf(state.locations()), QStringList({"🇩🇪 DE", "⚡ Авто", "Белые списки", "🇫🇮 FI", "AmneziaWG"}));
    EXPECT_EQ(folder.read("subscription.json"), standardBody());
    EXPECT_FALSE(state.offline());
    EXPECT_EQ(state.error(), std::nullopt);
    ASSERT_TRUE(state.location());
    EXPECT_EQ(state.location()->name, "⚡ Авто");  // nothing chosen yet: the automatic one
    EXPECT_FALSE(folder.exists("prefs.json"));  // choosing by default saves nothing
}

TEST_F(AppStateTest, TheChosenLocationIsFoundByNameOrReplaced) {
    struct Case {
        const char *selected;
        std::string body;
        const char *expected;
    } cases[] = {
        {"🇫🇮 FI", standardBody(), "🇫🇮 FI"},
        {"🇸🇪 SE", standardBody(), "⚡ Авто"},
        {"🇸🇪 SE", Json::array({locationJson("🇩🇪 DE", "de"), locationJson("🇫🇮 FI", "fi")}).dump(), "🇩🇪 DE"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.selected);
        TempFolder own;
        own.put("prefs.json", Json{{"selected", c.selected}}.dump());
        FileLocalStore ownStore(own.path());
        subscriptions.bodyReply.value = c.body;
        AppState fresh(account, ownStore, subscriptions, updates, engine, prober);
        signedIn();
        complete(fresh.bootstrap());
        ASSERT_TRUE(fresh.location());
        EXPECT_EQ(fresh.location()->name, c.expected);
    }
}

TEST_F(AppStateTest, WithoutNetworkTheSavedSubscriptionIsUsed) {
    folder.put("subscription.json", standardBody());
    account.meReply.failure = failure(ApiException(0, "Сервер недоступен (Connection refused)"));
    signedIn();
    boot();
    EXPECT_EQ(state.me(), std::nullopt);
    EXPECT_EQ(state.subscription(), std::nullopt);
    EXPECT_TRUE(state.loggedIn());
    EXPECT_TRUE(state.offline());
    EXPECT_EQ(state.error(), std::nullopt);  // the saved copy stands in for the failure
    EXPECT_EQ(state.locations().size(), 4u);
    EXPECT_TRUE(subscriptions.fetchedUrls.isEmpty());
    EXPECT_TRUE(subscriptions.awgUrls.isEmpty());
}

TEST_F(AppStateTest, AFailedDownloadFallsBackToTheSavedCopyOrSaysWhy) {
    subscriptions.bodyReply.failure = failure(std::runtime_error("подписка: HTTP 503"));
    signedIn();
    boot();
    EXPECT_EQ(state.error(), QStringLiteral("Подписка не загрузилась: подписка: HTTP 503"));
    EXPECT_TRUE(state.locations().empty());
    EXPECT_FALSE(state.offline());

    folder.put("subscription.json", standardBody());
    complete(state.refresh());
    EXPECT_EQ(state.error(), std::nullopt);
    EXPECT_TRUE(state.offline());
    EXPECT_EQ(state.locations().size(), 4u);
    EXPECT_TRUE(subscriptions.awgUrls.isEmpty());  // no helper locations from a saved copy
}

TEST_F(AppStateTest, AFailedSaveKeepsTheDownloadedLocations) {
    TempFolder other;
    other.put("blocked", "x");
    FileLocalStore blocked(other.file("blocked/inside"));
    AppState fresh(account, blocked, subscriptions, updates, engine, prober);
    signedIn();
    complete(fresh.bootstrap());
    ASSERT_TRUE(fresh.error());
    EXPECT_TRUE(fresh.error()->startsWith("Подписка не загрузилась: ")) << fresh.error()->toStdString();
    EXPECT_EQ(fresh.locations().size(), 4u);
}

// The state's own failures in the user's language; their Russian texts are the cases above.
TEST_F(AppStateTest, AnEnglishUserReadsAFailedDownloadInEnglish) {
    prefsFile(R"({"language":"en"})");
    subscriptions.bodyReply.failure =
        failure(HttpStatusError(503, Failure(FailureCode::SubscriptionHttp, {{QStringLiteral("status"), QStringLiteral("503")}})));
    signedIn();
    boot();
    EXPECT_EQ(state.error(), QStringLiteral("Subscription did not load: subscription: HTTP 503"));
}

TEST_F(AppStateTest, AnEnglishUserReadsAFailedConnectInEnglish) {
    prefsFile(R"({"language":"en"})");
    signedIn();
    boot();
    ASSERT_FALSE(state.locations().empty());
    struct Case {
        std::optional<Failure> code;
        QString words;
        QString shown;
    };
    const Case cases[] = {
        {Failure(FailureCode::CoreMissing, {{QStringLiteral("path"), QStringLiteral("/opt/velto/libXray.so")}}), {},
         QStringLiteral("Could not connect: core not found (/opt/velto/libXray.so)")},
        {Failure(FailureCode::AwgNoAnswer), {}, QStringLiteral("Could not connect: AmneziaWG: no answer in 10 s")},
        // The core's own words are quoted as they are.
        {std::nullopt, QStringLiteral("failed to dial"), QStringLiteral("Could not connect: failed to dial")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        engine.failWithCode = c.code;
        engine.failWith = c.words;
        complete(state.toggle());
        settle(VpnState::Error);
        EXPECT_EQ(state.error(), c.shown);
    }
}

TEST_F(AppStateTest, AnEnglishUserWithoutASubscriptionIsToldInEnglish) {
    prefsFile(R"({"language":"en"})");
    folder.put("subscription.json", standardBody());
    account.subscriptionReply.value = activeSubscription(false);
    signedIn();
    boot();
    complete(state.toggle());
    EXPECT_EQ(state.error(), QStringLiteral("No active subscription"));
    EXPECT_TRUE(engine.configs.empty());
}

TEST_F(AppStateTest, AnUnreadableSubscriptionGivesNoLocations) {
    folder.put("subscription.json", "{\"not\":\"a list\"}");
    account.meReply.failure = failure(ApiException(0, "Сервер недоступен (timeout)"));
    signedIn();
    boot();
    EXPECT_TRUE(state.locations().empty());
    EXPECT_EQ(state.location(), std::nullopt);
}

TEST_F(AppStateTest, AnInactiveSubscriptionEmptiesTheListButKeepsTheLocation) {
    signedIn();
    boot();
    ASSERT_EQ(state.location()->name, "⚡ Авто");

    folder.put("subscription.json", standardBody());
    account.subscriptionReply.value = activeSubscription(false);
    subscriptions.fetchedUrls.clear();
    complete(state.refresh());
    EXPECT_TRUE(subscriptions.fetchedUrls.isEmpty());
    EXPECT_TRUE(state.locations().empty());
    EXPECT_FALSE(state.offline());
    ASSERT_TRUE(state.location());
    EXPECT_EQ(state.location()->name, "⚡ Авто");
}

TEST_F(AppStateTest, AnInactiveSubscriptionOnAFreshStartCannotConnect) {
    folder.put("subscription.json", standardBody());
    account.subscriptionReply.value = activeSubscription(false);
    signedIn();
    boot();
    complete(state.toggle());
    EXPECT_EQ(state.error(), QStringLiteral("Нет активной подписки"));
    EXPECT_TRUE(engine.configs.empty());
}

// --- connecting ---------------------------------------------------------------------------

TEST_F(AppStateTest, ToggleConnectsAndDisconnects) {
    signedIn();
    boot();
    QSignalSpy changes(&state, &AppState::changed);
    Task<> connecting = state.toggle();
    // States are delivered after the engine's call has gone on, never inside toggle.
    EXPECT_EQ(state.vpnState(), VpnState::Disconnected);
    complete(connecting);
    settle(VpnState::Connected);
    EXPECT_GE(changes.count(), 2);
    ASSERT_EQ(engine.configs.size(), 1u);
    EXPECT_EQ(engine.configs[0], named("⚡ Авто").engineConfig());
    ASSERT_TRUE(state.connectedSince());

    complete(state.toggle());
    settle(VpnState::Disconnected);
    EXPECT_EQ(state.connectedSince(), std::nullopt);
    EXPECT_EQ(engine.emitted.back(), VpnState::Disconnected);
}

TEST_F(AppStateTest, AdblockGoesIntoTheEngineConfiguration) {
    prefsFile(R"({"adblock":true})");
    signedIn();
    boot();
    connectNow();
    Json config = engine.configs.at(0).core;
    EXPECT_EQ(config["dns"]["servers"], Json::array({"94.140.14.14", "94.140.15.15"}));
}

TEST_F(AppStateTest, AFailedConnectSaysWhy) {
    signedIn();
    boot();
    engine.failWith = "не найдено ядро (/opt/velto/libXray.so)";
    complete(state.toggle());
    settle(VpnState::Error);
    EXPECT_EQ(state.error(), QStringLiteral("Не удалось подключиться: не найдено ядро (/opt/velto/libXray.so)"));
    EXPECT_EQ(state.connectedSince(), std::nullopt);
    // The automatic check would be waiting by now.
    EXPECT_EQ(clock.waiting(), 0u);
    EXPECT_FALSE(state.probing());
    EXPECT_EQ(prober.calls, 0);
}

TEST_F(AppStateTest, ConnectWithoutLocationsLoadsThemFirst) {
    signedIn();
    boot();
    complete(state.logout());
    ASSERT_EQ(state.location(), std::nullopt);
    subscriptions.fetchedUrls.clear();
    // Signed out there is no subscription record: the saved copy was deleted too.
    complete(state.toggle());
    EXPECT_EQ(state.error(), QStringLiteral("Нет активной подписки"));

    folder.put("subscription.json", standardBody());
    complete(state.toggle());
    settle(VpnState::Connected);
    EXPECT_EQ(state.error(), std::nullopt);
    EXPECT_TRUE(state.offline());
}

TEST_F(AppStateTest, AutoConnectStartsTheTunnelAfterTheFirstRefresh) {
    prefsFile(R"({"autoConnect":true,"selected":"🇫🇮 FI"})");
    signedIn();
    boot();
    settle(VpnState::Connected);
    ASSERT_EQ(engine.configs.size(), 1u);
    EXPECT_EQ(engine.configs[0], named("🇫🇮 FI").engineConfig());
}

TEST_F(AppStateTest, AutoConnectLeavesALeftoverErrorAlone) {
    engine.failWith = "ядро упало";
    EXPECT_THROW(complete(engine.connect(EngineConfig{})), VpnException);
    settle(VpnState::Error);
    engine.failWith.clear();

    prefsFile(R"({"autoConnect":true})");
    signedIn();
    boot();
    EXPECT_EQ(engine.configs.size(), 1u);  // only the failed one above
}

TEST_F(AppStateTest, ReconnectingForAdblockKeepsTheConnectedClock) {
    signedIn();
    boot();
    connectNow();
    const QDateTime since = *state.connectedSince();
    QTest::qWait(20);

    complete(state.setAdblock(true));
    ASSERT_TRUE(waitUntil([&] { return engine.emitted.size() == 4; }));
    settle(VpnState::Connected);
    EXPECT_EQ(state.connectedSince(), since);
    EXPECT_EQ(engine.configs.size(), 2u);
    EXPECT_NE(engine.configs[1].core.dump().find("94.140.14.14"), std::string::npos);
    EXPECT_EQ(std::count(engine.emitted.begin(), engine.emitted.end(), VpnState::Disconnected), 0);
}

TEST_F(AppStateTest, AdblockWhileDisconnectedOnlySaves) {
    signedIn();
    boot();
    complete(state.setAdblock(true));
    EXPECT_TRUE(engine.configs.empty());
}

// --- connection check and fallback --------------------------------------------------------

TEST_F(AppStateTest, AManualCheckNeedsATunnel) {
    signedIn();
    boot();
    EXPECT_EQ(complete(state.checkConnection()), std::nullopt);
    EXPECT_EQ(prober.calls, 0);
    EXPECT_FALSE(state.probing());
}

TEST_F(AppStateTest, AFailedProbeSuggestsAnotherKindOfLocation) {
    Json wl = locationJson("Белые списки", "wl"), wl2 = locationJson("Белые списки 2", "wl2");
    Json de = locationJson("🇩🇪 DE", "de"), au = locationJson("Авто", "auto");
    struct Case {
        const char *what;
        Json body;
        bool withAwg;
        const char *current;
        std::optional<QString> expected;
    } cases[] = {
        {"country → white list", Json::array({de, au, wl}), true, "🇩🇪 DE", "Белые списки"},
        {"country → AmneziaWG", Json::array({de, au}), true, "🇩🇪 DE", "AWG 1"},
        {"white list → AmneziaWG", Json::array({de, au, wl}), true, "Белые списки", "AWG 1"},
        {"white list → auto", Json::array({de, au, wl, wl2}), false, "Белые списки", "Авто"},
        {"white list, nothing", Json::array({de, wl}), false, "Белые списки", std::nullopt},
        {"AmneziaWG → other AmneziaWG", Json::array({de}), true, "AWG 1", "AWG 2"},
    };
    prober.reply.value = ProbeResult{0, std::nullopt};
    signedIn();
    boot();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        subscriptions.bodyReply.value = c.body.dump();
        subscriptions.awg.clear();
        if (c.withAwg) {
            subscriptions.awg = {awgLocation("[Peer]\n", "AWG 1"), awgLocation("[Peer]\nEndpoint = 1.2.3.4:5\n", "AWG 2")};
        }
        complete(state.refresh());
        state.select(named(c.current));
        if (engine.running) {
            complete(engine.disconnect());
            settle(VpnState::Disconnected);
        }
        complete(engine.connect(state.location()->engineConfig()));
        settle(VpnState::Connected);

        auto result = complete(state.checkConnection());
        ASSERT_TRUE(result);
        EXPECT_EQ(result->okCount, 0);
        EXPECT_EQ(state.suggestion() ? std::optional(state.suggestion()->name) : std::nullopt, c.expected);
    }
}

TEST_F(AppStateTest, APassingProbeSuggestsNothing) {
    prober.reply.value = ProbeResult{3, 130};
    signedIn();
    boot();
    connectNow();
    auto result = complete(state.checkConnection());
    EXPECT_EQ(result, (ProbeResult{3, 130}));
    EXPECT_EQ(state.probe(), result);
    EXPECT_EQ(state.suggestion(), std::nullopt);
}

TEST_F(AppStateTest, AcceptingTheSuggestionSwitchesWithoutDisconnecting) {
    prober.reply.value = ProbeResult{0, std::nullopt};
    signedIn();
    boot();
    state.select(named("🇩🇪 DE"));
    connectNow();
    const QDateTime since = *state.connectedSince();
    // The automatic check follows every connect after a pause.
    ASSERT_EQ(clock.waiting(), 1u);
    clock.advance(AppState::kAutoProbeDelay - 1ms);
    EXPECT_EQ(prober.calls, 0) << "not before the pause is over";
    clock.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return prober.calls == 1 && !state.probing(); }));
    ASSERT_TRUE(state.suggestion());
    EXPECT_EQ(state.suggestion()->name, "Белые списки");

    complete(state.applySuggestion());
    EXPECT_EQ(state.suggestion(), std::nullopt);
    EXPECT_EQ(state.location()->name, "Белые списки");
    EXPECT_EQ(state.selected(), QStringLiteral("Белые списки"));
    settle(VpnState::Connected);
    EXPECT_EQ(engine.configs.back(), named("Белые списки").engineConfig());
    EXPECT_EQ(state.connectedSince(), since);
    EXPECT_EQ(std::count(engine.emitted.begin(), engine.emitted.end(), VpnState::Disconnected), 0);
    clock.advance(AppState::kAutoProbeDelay);
    ASSERT_TRUE(waitUntil([&] { return prober.calls == 2 && !state.probing(); }));
    // The earlier choice was saved too: wait for the file to name the new one.
    const auto savedChoice = [&] {
        const Json prefs = folder.exists("prefs.json") ? Json::parse(folder.read("prefs.json"), nullptr, false) : Json();
        return prefs.is_object() ? prefs.value("selected", Json()) : Json();
    };
    EXPECT_TRUE(waitUntil([&] { return savedChoice() == "Белые списки"; })) << savedChoice();
}

TEST_F(AppStateTest, AFailedReconnectSaysWhy) {
    struct Case {
        const char *what;
        std::function<Task<>(AppState &)> reconnect;
    } cases[] = {
        {"switching to the suggestion", [](AppState &s) { return s.applySuggestion(); }},
        {"turning ad-blocking on", [](AppState &s) { return s.setAdblock(true); }},
    };
    prober.reply.value = ProbeResult{0, std::nullopt};
    signedIn();
    boot();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        engine.failWith.clear();
        state.select(named("🇩🇪 DE"));
        connectNow();
        complete(state.checkConnection());
        ASSERT_TRUE(state.suggestion());

        engine.failWith = "ядро упало";
        const std::size_t checksWaiting = clock.waiting();
        EXPECT_NO_THROW(complete(c.reconnect(state)));
        settle(VpnState::Error);
        EXPECT_EQ(state.error(), QStringLiteral("Не удалось подключиться: ядро упало"));
        EXPECT_EQ(state.connectedSince(), std::nullopt);
        EXPECT_EQ(clock.waiting(), checksWaiting) << "no check of a connection that failed";
    }
}

// --- exit request -------------------------------------------------------------------------

TEST_F(AppStateTest, ClosingWhileConnectedWaitsForTheDisconnect) {
    signedIn();
    boot();
    connectNow();
    Gate stopped;
    engine.disconnectGate = &stopped;
    Task<> exiting = state.prepareExit();
    ASSERT_EQ(engine.disconnectCalls, 1) << "held inside the engine's disconnect";
    EXPECT_FALSE(exiting.isReady());
    stopped.open();
    complete(exiting);
    EXPECT_FALSE(engine.running);
    EXPECT_EQ(engine.emitted.back(), VpnState::Disconnected);
}

TEST_F(AppStateTest, ClosingWhileDisconnectedAnswersAtOnce) {
    boot();
    Task<> exiting = state.prepareExit();
    EXPECT_TRUE(exiting.isReady());
    EXPECT_EQ(engine.disconnectCalls, 0);
}

// --- account-driven state -----------------------------------------------------------------

TEST_F(AppStateTest, ARejectedSignInSignsOutAtOnce) {
    account.meReply.failure = failure(ApiException(401, "Не авторизован"));
    signedIn();
    boot();
    EXPECT_EQ(state.rootPage(), AppState::RootPage::SignedOut);
    EXPECT_EQ(state.error(), QStringLiteral("Не авторизован"));
    EXPECT_TRUE(subscriptions.fetchedUrls.isEmpty());
}

TEST_F(AppStateTest, TheTrialIsAskedForOnlyWithoutASubscription) {
    signedIn();
    boot();
    EXPECT_EQ(account.count(QStringLiteral("trialInfo")), 0);
    account.subscriptionReply.value = Subscription{};
    account.trialReply.value = TrialInfo{true, 3, false};
    complete(state.refresh());
    ASSERT_TRUE(state.trial());
    EXPECT_EQ(state.trial()->durationDays, 3);
}

TEST_F(AppStateTest, SignOutForgetsTheAccountButKeepsPreferences) {
    prefsFile(R"({"language":"en","reminderFor":"x"})");
    signedIn();
    boot();
    connectNow();
    complete(state.logout());
    EXPECT_EQ(state.rootPage(), AppState::RootPage::SignedOut);
    EXPECT_FALSE(engine.running);
    EXPECT_TRUE(state.locations().empty());
    EXPECT_EQ(state.location(), std::nullopt);
    EXPECT_EQ(state.prefs().reminderFor, "");
    EXPECT_EQ(state.language(), "en");
    EXPECT_FALSE(folder.exists("subscription.json"));
    EXPECT_FALSE(secure.entries.contains("velto_tokens"));
}

TEST_F(AppStateTest, ASignOutDuringARefreshDiscardsWhatItRead) {
    struct Case {
        const char *what;
        Gate *&held;
    } cases[] = {
        {"profile held", account.meReply.gate},
        {"subscription download held", subscriptions.bodyReply.gate},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        signedIn();
        complete(state.bootstrap());
        ASSERT_TRUE(state.me());

        Gate gate;
        c.held = &gate;
        Task<> refreshing = state.refresh();
        complete(state.logout());
        ASSERT_FALSE(folder.exists("subscription.json"));
        gate.open();
        complete(refreshing);
        c.held = nullptr;
        EXPECT_FALSE(state.loggedIn());
        EXPECT_EQ(state.me(), std::nullopt);
        EXPECT_EQ(state.subscription(), std::nullopt);
        EXPECT_TRUE(state.locations().empty());
        EXPECT_EQ(state.location(), std::nullopt);
        EXPECT_EQ(state.error(), std::nullopt);
        EXPECT_FALSE(folder.exists("subscription.json"));
    }
}

TEST_F(AppStateTest, ARecountDuringARefreshKeepsItsFigure) {
    signedIn();
    boot();
    account.trafficReply.value = TrafficUsage{100.0, 12.5, false};
    complete(state.refreshTraffic());
    ASSERT_TRUE(state.traffic());

    Gate held;
    account.trafficReply = {TrafficUsage{100.0, 20.0, false}, nullptr, &held};
    Task<> recount = state.refreshTraffic();
    EXPECT_TRUE(state.trafficLoading());
    complete(state.refresh());
    ASSERT_TRUE(state.traffic());  // not dropped: a recount is under way
    EXPECT_EQ(state.traffic()->usedGb, 12.5);
    held.open();
    complete(recount);
    EXPECT_EQ(state.traffic()->usedGb, 20.0);
    EXPECT_FALSE(state.trafficLoading());

    // Without a recount the fresh subscription record replaces the figure.
    complete(state.refresh());
    EXPECT_EQ(state.traffic(), std::nullopt);
}

TEST_F(AppStateTest, ASecondRecountWhileOneRunsReturnsAtOnce) {
    signedIn();
    boot();
    Gate held;
    account.trafficReply = {TrafficUsage{50.0, 1.0, false}, nullptr, &held};
    Task<> first = state.refreshTraffic();
    Task<> second = state.refreshTraffic();
    EXPECT_TRUE(second.isReady());
    held.open();
    complete(first);
    EXPECT_EQ(account.count(QStringLiteral("refreshTraffic")), 1);
}

TEST_F(AppStateTest, ASignOutDuringARecountDiscardsItsOutcome) {
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failing recount" : "passing recount");
        signedIn();
        account.subscriptionReply.value = activeSubscription();
        complete(state.refresh());
        Gate held;
        account.trafficReply = {TrafficUsage{50.0, 1.0, false}, fails ? failure(ApiException(500, "Ошибка")) : nullptr,
                                &held};
        Task<> recount = state.refreshTraffic();
        complete(state.logout());
        EXPECT_FALSE(state.trafficLoading());
        held.open();
        EXPECT_NO_THROW(complete(recount));
        EXPECT_EQ(state.traffic(), std::nullopt);
        EXPECT_FALSE(state.trafficLoading());
        complete(state.bootstrap());
    }
}

TEST_F(AppStateTest, AFailedRecountReachesTheCaller) {
    signedIn();
    boot();
    account.trafficReply.failure = failure(ApiException(429, "Слишком часто"));
    EXPECT_THROW(complete(state.refreshTraffic()), ApiException);
    EXPECT_EQ(state.traffic(), std::nullopt);
    EXPECT_FALSE(state.trafficLoading());
    // Nothing to recount without a subscription.
    account.subscriptionReply.value = Subscription{};
    complete(state.refresh());
    complete(state.refreshTraffic());
    EXPECT_EQ(account.count(QStringLiteral("refreshTraffic")), 1);
}

TEST_F(AppStateTest, TheTrialIsActivatedOrSaysWhyNot) {
    signedIn();
    account.subscriptionReply.value = Subscription{};
    boot();
    account.activateReply.failure = failure(ApiException(400, "Пробный период уже использован"));
    EXPECT_FALSE(complete(state.activateTrial()));
    EXPECT_EQ(state.error(), QStringLiteral("Пробный период уже использован"));

    account.activateReply.failure = nullptr;
    account.subscriptionReply.value = activeSubscription();
    EXPECT_TRUE(complete(state.activateTrial()));
    EXPECT_EQ(state.error(), std::nullopt);
    EXPECT_EQ(state.locations().size(), 4u);
}

TEST_F(AppStateTest, SigningInRefreshesAndStartsOneRefreshTimer) {
    boot();
    EXPECT_TRUE(state.findChildren<QTimer *>().isEmpty());
    state.onLoggedIn();
    EXPECT_EQ(state.rootPage(), AppState::RootPage::SignedIn);
    ASSERT_TRUE(waitUntil([&] { return !state.locations().empty(); }));
    complete(state.refresh());
    const auto timers = state.findChildren<QTimer *>();
    ASSERT_EQ(timers.size(), 1);
    EXPECT_EQ(timers[0]->interval(), 3 * 60 * 60 * 1000);
    EXPECT_TRUE(timers[0]->isActive());
}

TEST_F(AppStateTest, TheSupportBadgeCountsOnlyOpenUnseenStaffReplies) {
    auto ticket = [](std::int64_t id, const char *status, bool fromAdmin) {
        return Ticket{id, "t", status, TicketMessage{id * 10, "m", fromAdmin, false}};
    };
    prefsFile(R"({"supportSeen":20})");
    account.ticketsReply.value = {ticket(1, "closed", true), ticket(2, "open", true), ticket(3, "open", false)};
    signedIn();
    boot();
    EXPECT_FALSE(state.supportUnread());  // 10 closed, 20 seen, 30 from the user
    EXPECT_EQ(state.lastSupportId(), 30);

    account.ticketsReply.value.push_back(ticket(4, "answered", true));
    complete(state.checkSupport());
    EXPECT_TRUE(state.supportUnread());

    complete(state.supportOpened());
    EXPECT_FALSE(state.supportUnread());
    EXPECT_EQ(state.prefs().supportSeen, 40);
    EXPECT_EQ(Json::parse(folder.read("prefs.json"))["supportSeen"], 40);
}

} // namespace
} // namespace velto
