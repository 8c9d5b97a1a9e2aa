/*
 * Tests how AppState drives the connection side of the app against test doubles: the engine,
 * subscription source, account API, connection checker, a fake clock and a temporary folder. Each
 * test arranges the doubles, boots the state, acts, then checks the ConnectionState view, the
 * error text, the saved files and what the engine was asked to do. Engine state changes reach
 * AppState only when the test emits or settles them, so a test can watch the order of events. The
 * cases cover the internet block, choosing and refreshing locations, offline use of the saved
 * subscription, connecting and reconnecting, the automatic check with its suggestion, and closing
 * the window.
 */
#include "app_state_fixture.h"

#include "api/api_exception.h"
#include "api/http.h"

#include <QSignalSpy>
#include <QTest>

#include <set>

namespace velto {
namespace {

using namespace velto::testing;

// --- start --------------------------------------------------------------------------------

TEST_F(AppStateTest, TheInternetIsSaidBlockedOnlyWhileTheBlockHoldsWithoutATunnel) {
    // The table expects a block to count only while the tunnel is not up or going down. For
    // example, Connecting with the block on gives true, Connected with the block on gives false,
    // and no state gives true once the block is off.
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
    // The spy is cleared on each pass, so every case must raise its own changed signal.
    QSignalSpy changed(&state, &AppState::changed);
    for (const Case &c : cases) {
        SCOPED_TRACE(toString(c.state).toStdString() + (c.block ? " block" : ""));
        changed.clear();
        engine.setBlocking(c.block);
        emit engine.stateChanged(c.state);
        EXPECT_EQ(state.connection().internetBlocked(), c.blocked);
        EXPECT_GE(changed.size(), 1);
    }
}

// The user's disconnect lifts the block, the window's close keeps it (fail closed).
TEST_F(AppStateTest, TheDisconnectLiftsTheBlockTheExitKeepsIt) {
    // The engine asks AppState for the kill switch setting when it needs it, so the block follows
    // the app's setting and not a fixed value in the double.
    engine.killSwitch = [this] { return state.killSwitch(); };
    signedIn();
    boot();
    connectNow();
    ASSERT_TRUE(engine.block);
    // Closing goes through the engine's shutdown and not its disconnect, and the block outlives
    // the disconnect that follows.
    complete(state.prepareExit());
    EXPECT_EQ(engine.shutdownCalls, 1);
    EXPECT_EQ(engine.disconnectCalls, 0);
    settle(VpnState::Disconnected);
    EXPECT_TRUE(state.connection().internetBlocked());

    // Only the user's own disconnect clears the engine's block flag.
    complete(state.disconnect());
    EXPECT_EQ(engine.disconnectCalls, 1);
    EXPECT_FALSE(engine.block);
    settle(VpnState::Disconnected);
    EXPECT_FALSE(state.connection().internetBlocked());
}

// --- locations ----------------------------------------------------------------------------

TEST_F(AppStateTest, RefreshDownloadsSavesAndOffersLocations) {
    // The AmneziaWG location comes from its own per-URL fetch, and the expected list shows it
    // after the four subscription entries.
    subscriptions.awg = {awgLocation("[Peer]\nEndpoint = 203.0.113.7:51820\n", "AmneziaWG")};
    signedIn();
    boot();
    EXPECT_EQ(subscriptions.fetchedUrls, QStringList{kUrl});
    EXPECT_EQ(subscriptions.awgUrls, QStringList{kUrl});
    // The names appear in the order of the downloaded body, followed by the extra AmneziaWG entry.
    EXPECT_EQ(namesOf(state.connection().locations()),
              QStringList({"🇩🇪 DE", "⚡ Авто", "Белые списки", "🇫🇮 FI", "AmneziaWG"}));
    // The downloaded body is saved as it came, so a later start without network can use it.
    EXPECT_EQ(folder.read("subscription.json"), standardBody());
    EXPECT_FALSE(state.offline());
    EXPECT_EQ(state.error(), std::nullopt);
    ASSERT_TRUE(state.connection().location());
    EXPECT_EQ(state.connection().location()->name, "⚡ Авто"); // nothing chosen yet: the automatic one
    EXPECT_FALSE(folder.exists("prefs.json"));                // choosing by default saves nothing
}

// The choice falls back in two steps. A saved name that is found is kept, as FI is. A missing SE
// gives way to the automatic location when the list has one, and otherwise to the first entry, DE
// in the third case.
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
        // Each case gets its own folder and AppState so that a saved choice cannot leak from one
        // case into the next.
        TempFolder own;
        own.put("prefs.json", Json{{"selected", c.selected}}.dump());
        FileLocalStore ownStore(own.path());
        subscriptions.bodyReply.value = c.body;
        AppState fresh(account, ownStore, subscriptions, updates, engine, checker);
        signedIn();
        complete(fresh.bootstrap());
        ASSERT_TRUE(fresh.connection().location());
        EXPECT_EQ(fresh.connection().location()->name, c.expected);
    }
}

// The account call fails with status 0, and the state reads that as having no network, not as a
// signed-out user.
TEST_F(AppStateTest, WithoutNetworkTheSavedSubscriptionIsUsed) {
    folder.put("subscription.json", standardBody());
    account.meReply.failure = failure(ApiException(0, "Сервер недоступен (Connection refused)"));
    signedIn();
    boot();
    EXPECT_EQ(state.me(), std::nullopt);
    EXPECT_EQ(state.subscription(), std::nullopt);
    EXPECT_TRUE(state.loggedIn());
    EXPECT_TRUE(state.offline());
    EXPECT_EQ(state.error(), std::nullopt); // the saved copy stands in for the failure
    EXPECT_EQ(state.connection().locations().size(), 4u);
    // Offline, the state makes no download attempt at all, not even the AmneziaWG fetch.
    EXPECT_TRUE(subscriptions.fetchedUrls.isEmpty());
    EXPECT_TRUE(subscriptions.awgUrls.isEmpty());
}

// With no saved copy, a failed download surfaces as the error text and leaves the list empty. It
// is not counted as offline because the account call worked.
TEST_F(AppStateTest, AFailedDownloadFallsBackToTheSavedCopyOrSaysWhy) {
    subscriptions.bodyReply.failure = failure(std::runtime_error("подписка: HTTP 503"));
    signedIn();
    boot();
    EXPECT_EQ(state.error(), QStringLiteral("Подписка не загрузилась: подписка: HTTP 503"));
    EXPECT_TRUE(state.connection().locations().empty());
    EXPECT_FALSE(state.offline());

    // Once a saved copy exists, the same failure is hidden: the saved locations are used and the
    // state reports offline instead.
    folder.put("subscription.json", standardBody());
    complete(state.refresh());
    EXPECT_EQ(state.error(), std::nullopt);
    EXPECT_TRUE(state.offline());
    EXPECT_EQ(state.connection().locations().size(), 4u);
    EXPECT_TRUE(subscriptions.awgUrls.isEmpty()); // no helper locations from a saved copy
}

// The store's path lies under a regular file, so writing the subscription copy must fail.
TEST_F(AppStateTest, AFailedSaveKeepsTheDownloadedLocations) {
    TempFolder other;
    other.put("blocked", "x");
    FileLocalStore blocked(other.file("blocked/inside"));
    AppState fresh(account, blocked, subscriptions, updates, engine, checker);
    signedIn();
    complete(fresh.bootstrap());
    ASSERT_TRUE(fresh.error());
    // A failed save is reported as an error, yet the four downloaded locations stay in use.
    EXPECT_TRUE(fresh.error()->startsWith("Подписка не загрузилась: ")) << fresh.error()->toStdString();
    EXPECT_EQ(fresh.connection().locations().size(), 4u);
}

// The state's own failures in the user's language; their Russian texts are the cases above.
TEST_F(AppStateTest, AnEnglishUserReadsAFailedDownloadInEnglish) {
    prefsFile(R"({"language":"en"})");
    // The failure carries a code and a status parameter, which is what lets the text be put into
    // English. Raw words would be shown as they are.
    subscriptions.bodyReply.failure = failure(HttpStatusError(
        503, Failure(FailureCode::SubscriptionHttp, {{QStringLiteral("status"), QStringLiteral("503")}})));
    signedIn();
    boot();
    EXPECT_EQ(state.error(), QStringLiteral("Subscription did not load: subscription: HTTP 503"));
}

TEST_F(AppStateTest, AnEnglishUserReadsAFailedConnectInEnglish) {
    prefsFile(R"({"language":"en"})");
    signedIn();
    boot();
    ASSERT_FALSE(state.connection().locations().empty());
    struct Case {
        std::optional<Failure> code;
        QString words;
        QString shown;
    };
    // Coded failures are turned into English text with their parameters, such as the path. A
    // failure that has only words is shown after the English prefix.
    const Case cases[] = {
        {Failure(FailureCode::CoreMissing, {{QStringLiteral("path"), QStringLiteral("/opt/velto/libXray.so")}}),
         {},
         QStringLiteral("Could not connect: core not found (/opt/velto/libXray.so)")},
        {Failure(FailureCode::AwgNoAnswer), {}, QStringLiteral("Could not connect: AmneziaWG: no answer in 10 s")},
        // The core's own words are quoted as they are.
        {std::nullopt, QStringLiteral("failed to dial"), QStringLiteral("Could not connect: failed to dial")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        // Each case sets either a code or plain words on the engine, so the other field must be
        // cleared on every pass.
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
    // A saved copy exists, yet the inactive subscription still stops the connect before the engine
    // gets any configuration.
    account.subscriptionReply.value = activeSubscription(false);
    signedIn();
    boot();
    complete(state.toggle());
    EXPECT_EQ(state.error(), QStringLiteral("No active subscription"));
    EXPECT_TRUE(engine.configs.empty());
}

// A saved file that is JSON but not a list is read as no locations rather than as an error.
TEST_F(AppStateTest, AnUnreadableSubscriptionGivesNoLocations) {
    folder.put("subscription.json", "{\"not\":\"a list\"}");
    account.meReply.failure = failure(ApiException(0, "Сервер недоступен (timeout)"));
    signedIn();
    boot();
    EXPECT_TRUE(state.connection().locations().empty());
    EXPECT_EQ(state.connection().location(), std::nullopt);
}

// The refresh with an inactive subscription skips the download, empties the list and is not
// counted as offline. The chosen location survives so it can be restored later.
TEST_F(AppStateTest, AnInactiveSubscriptionEmptiesTheListButKeepsTheLocation) {
    signedIn();
    boot();
    ASSERT_EQ(state.connection().location()->name, "⚡ Авто");

    folder.put("subscription.json", standardBody());
    account.subscriptionReply.value = activeSubscription(false);
    subscriptions.fetchedUrls.clear();
    complete(state.refresh());
    EXPECT_TRUE(subscriptions.fetchedUrls.isEmpty());
    EXPECT_TRUE(state.connection().locations().empty());
    EXPECT_FALSE(state.offline());
    ASSERT_TRUE(state.connection().location());
    EXPECT_EQ(state.connection().location()->name, "⚡ Авто");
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

// The locations list, the chosen row and the engine's state each wake only their own views.
TEST_F(AppStateTest, EachConnectionChangeSignalsOnlyWhatMoved) {
    // Each act is checked against the full set of ConnectionState signals, so any extra signal
    // fails the case as surely as a missing one.
    signedIn();
    boot();
    const ConnectionState &connection = state.connection();
    const struct {
        const char *name;
        std::function<void()> act;
        std::set<std::string> expected;
    } cases[] = {
        {"a choice", [&] { state.select(named("🇫🇮 FI")); }, {"location"}},
        {"the same list again", [&] { complete(state.refresh()); }, {}},
        // The automatic check starts at once.
        {"connecting", [&] { connectNow(); }, {"state", "blocked", "recent", "check"}},
        {"the check", [&] { complete(state.checkConnection()); }, {"check"}},
        {"disconnecting",
         [&] {
             // The engine's Disconnected state has to be settled before the state and blocked
             // signals can fire.
             complete(state.disconnect());
             settle(VpnState::Disconnected);
         },
         {"state", "blocked"}},
    };
    for (const auto &c : cases) {
        // A fresh watcher for each case, so every case counts only the signals it caused itself.
        SignalWatch watched;
        watched.watch("locations", &connection, &ConnectionState::locationsChanged);
        watched.watch("location", &connection, &ConnectionState::locationChanged);
        watched.watch("state", &connection, &ConnectionState::vpnStateChanged);
        watched.watch("blocked", &connection, &ConnectionState::internetBlockedChanged);
        watched.watch("check", &connection, &ConnectionState::checkChanged);
        watched.watch("recent", &connection, &ConnectionState::recentLocationsChanged);
        c.act();
        EXPECT_EQ(watched.fired(), c.expected) << c.name;
    }
}

// --- connecting ---------------------------------------------------------------------------

TEST_F(AppStateTest, ToggleConnectsAndDisconnects) {
    signedIn();
    boot();
    QSignalSpy changes(&state, &AppState::changed);
    // The task has not been completed yet, so the state still reads Disconnected.
    Task<> connecting = state.toggle();
    // States are delivered after the engine's call has gone on, never inside toggle.
    EXPECT_EQ(state.connection().vpnState(), VpnState::Disconnected);
    complete(connecting);
    settle(VpnState::Connected);
    // At least two changes are expected, one for the connect and one for the settled state.
    EXPECT_GE(changes.count(), 2);
    ASSERT_EQ(engine.configs.size(), 1u);
    // With nothing chosen, the engine gets the automatic location's configuration.
    EXPECT_EQ(engine.configs[0], named("⚡ Авто").engineConfig());
    ASSERT_TRUE(state.connection().connectedSince());

    complete(state.toggle());
    settle(VpnState::Disconnected);
    EXPECT_EQ(state.connection().connectedSince(), std::nullopt);
    EXPECT_EQ(engine.emitted.back(), VpnState::Disconnected);
}

TEST_F(AppStateTest, AdblockGoesIntoTheEngineConfiguration) {
    // With ad-blocking on in the saved preferences, the core configuration carries fixed DNS
    // servers.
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
    EXPECT_EQ(state.connection().connectedSince(), std::nullopt);
    // The automatic check would be waiting by now.
    EXPECT_EQ(clock.waiting(), 0u);
    EXPECT_FALSE(state.connection().checking());
    EXPECT_EQ(checker.calls, 0);
}

TEST_F(AppStateTest, ConnectWithoutLocationsLoadsThemFirst) {
    signedIn();
    boot();
    // Logging out clears the chosen location and deletes the saved subscription copy.
    complete(state.logout());
    ASSERT_EQ(state.connection().location(), std::nullopt);
    subscriptions.fetchedUrls.clear();
    // Signed out there is no subscription record: the saved copy was deleted too.
    complete(state.toggle());
    EXPECT_EQ(state.error(), QStringLiteral("Нет активной подписки"));

    // With a saved copy back, toggling loads the locations from it before connecting. That is why
    // offline becomes true.
    folder.put("subscription.json", standardBody());
    complete(state.toggle());
    settle(VpnState::Connected);
    EXPECT_EQ(state.error(), std::nullopt);
    EXPECT_TRUE(state.offline());
}

TEST_F(AppStateTest, AutoConnectStartsTheTunnelAfterTheFirstRefresh) {
    // Auto-connect uses the saved choice, FI, once the first refresh has produced the list.
    prefsFile(R"({"autoConnect":true,"selected":"🇫🇮 FI"})");
    signedIn();
    boot();
    settle(VpnState::Connected);
    ASSERT_EQ(engine.configs.size(), 1u);
    EXPECT_EQ(engine.configs[0], named("🇫🇮 FI").engineConfig());
}

TEST_F(AppStateTest, AutoConnectLeavesALeftoverErrorAlone) {
    // The engine is left in Error before boot, so auto-connect must not start a second connect
    // over it.
    engine.failWith = "ядро упало";
    EXPECT_THROW(complete(engine.connect(EngineConfig{})), VpnException);
    settle(VpnState::Error);
    engine.failWith.clear();

    prefsFile(R"({"autoConnect":true})");
    signedIn();
    boot();
    EXPECT_EQ(engine.configs.size(), 1u); // only the failed one above
}

TEST_F(AppStateTest, ReconnectingForAdblockKeepsTheConnectedClock) {
    signedIn();
    boot();
    connectNow();
    const QDateTime since = *state.connection().connectedSince();
    // The pause makes a restarted connected clock show a later time than the one captured above.
    QTest::qWait(20);

    complete(state.setAdblock(true));
    // A reconnect for ad-blocking adds states to the two from the first connect. Waiting for four
    // emitted states lets the reconnect finish before the checks run.
    ASSERT_TRUE(waitUntil([&] { return engine.emitted.size() == 4; }));
    settle(VpnState::Connected);
    EXPECT_EQ(state.connection().connectedSince(), since);
    EXPECT_EQ(engine.configs.size(), 2u);
    EXPECT_NE(engine.configs[1].core.dump().find("94.140.14.14"), std::string::npos);
    // The switch happens without a Disconnected state, so views never see the tunnel drop.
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
    // Without a tunnel the check returns nothing and never reaches the checker.
    EXPECT_EQ(complete(state.checkConnection()), std::nullopt);
    EXPECT_EQ(checker.calls, 0);
    EXPECT_FALSE(state.connection().checking());
}

// The table fixes the fallback order. A country is followed by a white list, then AmneziaWG. A
// white list is followed by AmneziaWG, then the automatic location. An AmneziaWG location is
// followed by another AmneziaWG location. When nothing of another kind is left, there is no
// suggestion.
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
    // A result with zero successes counts as a failed probe in every case.
    checker.reply.value = CheckResult{0, std::nullopt};
    signedIn();
    boot();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case replaces the body and the AmneziaWG list, then refreshes, so the suggestion is
        // drawn only from that case's locations.
        subscriptions.bodyReply.value = c.body.dump();
        subscriptions.awg.clear();
        if (c.withAwg) {
            subscriptions.awg = {awgLocation("[Peer]\n", "AWG 1"),
                                 awgLocation("[Peer]\nEndpoint = 1.2.3.4:5\n", "AWG 2")};
        }
        complete(state.refresh());
        state.select(named(c.current));
        // The tunnel is restarted by hand on the engine, so that only the check below runs through
        // AppState.
        if (engine.running) {
            complete(engine.disconnect());
            settle(VpnState::Disconnected);
        }
        complete(engine.connect(state.connection().location()->engineConfig()));
        settle(VpnState::Connected);

        auto result = complete(state.checkConnection());
        ASSERT_TRUE(result);
        EXPECT_EQ(result->okCount, 0);
        EXPECT_EQ(state.connection().suggestion() ? std::optional(state.connection().suggestion()->name) : std::nullopt,
                  c.expected);
    }
}

TEST_F(AppStateTest, APassingProbeSuggestsNothing) {
    // A result with three successes and a time of 130 passes. It is stored as the last check and
    // leaves no suggestion.
    checker.reply.value = CheckResult{3, 130};
    signedIn();
    boot();
    connectNow();
    auto result = complete(state.checkConnection());
    EXPECT_EQ(result, (CheckResult{3, 130}));
    EXPECT_EQ(state.connection().lastCheck(), result);
    EXPECT_EQ(state.connection().suggestion(), std::nullopt);
}

TEST_F(AppStateTest, AcceptingTheSuggestionSwitchesWithoutDisconnecting) {
    checker.reply.value = CheckResult{0, std::nullopt};
    signedIn();
    boot();
    state.select(named("🇩🇪 DE"));
    connectNow();
    const QDateTime since = *state.connection().connectedSince();
    // The automatic check follows every connect after a pause.
    ASSERT_EQ(clock.waiting(), 1u);
    // Moving the fake clock 1 ms short of the delay must not start the check, and the final 1 ms
    // must.
    clock.advance(AppState::kAutoCheckDelay - 1ms);
    EXPECT_EQ(checker.calls, 0) << "not before the pause is over";
    clock.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return checker.calls == 1 && !state.connection().checking(); }));
    ASSERT_TRUE(state.connection().suggestion());
    EXPECT_EQ(state.connection().suggestion()->name, "Белые списки");

    // Accepting the suggestion makes it the selected location and clears the suggestion. The
    // engine gets the new configuration while the connected clock stays unchanged.
    complete(state.applySuggestion());
    EXPECT_EQ(state.connection().suggestion(), std::nullopt);
    EXPECT_EQ(state.connection().location()->name, "Белые списки");
    EXPECT_EQ(state.connection().selected(), QStringLiteral("Белые списки"));
    settle(VpnState::Connected);
    EXPECT_EQ(engine.configs.back(), named("Белые списки").engineConfig());
    EXPECT_EQ(state.connection().connectedSince(), since);
    EXPECT_EQ(std::count(engine.emitted.begin(), engine.emitted.end(), VpnState::Disconnected), 0);
    // The switch arms a fresh automatic check, which becomes the second call to the checker.
    clock.advance(AppState::kAutoCheckDelay);
    ASSERT_TRUE(waitUntil([&] { return checker.calls == 2 && !state.connection().checking(); }));
    // The earlier choice was saved too: wait for the file to name the new one.
    const auto savedChoice = [&] {
        const Json prefs =
            folder.exists("prefs.json") ? Json::parse(folder.read("prefs.json"), nullptr, false) : Json();
        return prefs.is_object() ? prefs.value("selected", Json()) : Json();
    };
    // The preferences are saved in the background, so the test polls until the file names the new
    // location.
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
    // Zero successes makes each check produce a suggestion that the reconnect can act on.
    checker.reply.value = CheckResult{0, std::nullopt};
    signedIn();
    boot();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        engine.failWith.clear();
        state.select(named("🇩🇪 DE"));
        connectNow();
        complete(state.checkConnection());
        ASSERT_TRUE(state.connection().suggestion());

        engine.failWith = "ядро упало";
        // The number of pending timers is taken before the failing reconnect, so the check can
        // show it added none.
        const std::size_t checksWaiting = clock.waiting();
        // The failure is shown as the error text and is not thrown to the caller.
        EXPECT_NO_THROW(complete(c.reconnect(state)));
        settle(VpnState::Error);
        EXPECT_EQ(state.error(), QStringLiteral("Не удалось подключиться: ядро упало"));
        EXPECT_EQ(state.connection().connectedSince(), std::nullopt);
        EXPECT_EQ(clock.waiting(), checksWaiting) << "no check of a connection that failed";
    }
}

// --- exit request -------------------------------------------------------------------------

TEST_F(AppStateTest, ClosingWhileConnectedWaitsForTheDisconnect) {
    signedIn();
    boot();
    connectNow();
    Gate stopped;
    // The gate holds the engine's disconnect open, so the test can look at the exit task while it
    // is still waiting.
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
    // With no tunnel up, closing needs no engine call and its task is finished at once.
    Task<> exiting = state.prepareExit();
    EXPECT_TRUE(exiting.isReady());
    EXPECT_EQ(engine.disconnectCalls, 0);
}

} // namespace
} // namespace velto
