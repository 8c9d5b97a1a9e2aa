/*
 * Tests AppState over fake services. It covers start-up from stored tokens and preferences,
 * tolerant reading and ordered writing of prefs.json, kill switch and SOCKS settings, and the
 * signals each change emits. It also covers account refreshes, traffic recounts, trials, support
 * badges and sign-out. Many tests hold a fake reply behind a Gate, which lets them act in the
 * middle of an operation, such as signing out during a refresh, before releasing it.
 */
#include "app_state_fixture.h"

#include "api/api_exception.h"

#include <QSignalSpy>
#include <QTest>

#include <set>

namespace velto {
namespace {

using namespace velto::testing;

// --- start --------------------------------------------------------------------------------

TEST_F(AppStateTest, FirstStartIsSignedOutWithDefaults) {
    // Held at the keychain: the start cannot be over, however fast the files are read.
    Gate keychainAnswers;
    // Holding the keychain read keeps bootstrap from finishing, so the Starting page can be
    // observed.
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
    EXPECT_EQ(state.connection().selected(), std::nullopt);
    EXPECT_EQ(state.prefs().supportSeen, 0);
    // Without stored tokens, no profile request is made.
    EXPECT_EQ(account.count(QStringLiteral("me")), 0);
    EXPECT_FALSE(folder.exists("prefs.json")); // reading writes nothing
}

TEST_F(AppStateTest, StoredTokensOpenTheHomeScreen) {
    signedIn();
    boot();
    EXPECT_EQ(state.rootPage(), AppState::RootPage::SignedIn);
    // Stored tokens lead to exactly one profile request during boot.
    EXPECT_EQ(account.count(QStringLiteral("me")), 1);
}

// Each case reads one prefs file. A bad value falls back to its default without failing the start,
// and a file that is not an object, or is cut short, gives all defaults.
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
        {R"({"selected":5})", [](auto &s) { EXPECT_EQ(s.connection().selected(), std::nullopt); }},
        {R"({"selected":"🇩🇪 DE"})", [](auto &s) { EXPECT_EQ(s.connection().selected(), QStringLiteral("🇩🇪 DE")); }},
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
             // Non-string entries become their JSON text and repeated names are dropped: "a.exe",
             // 1, true, null and "a.exe" again give four entries.
             EXPECT_EQ(s.prefs().excludedApps, QStringList({"a.exe", "1", "true", "null"}));
             EXPECT_TRUE(s.prefs().presetApps.isEmpty());
         }},
        {R"({"reminderFor":3})", [](auto &s) { EXPECT_EQ(s.prefs().reminderFor, ""); }},
        {R"([1,2])", [](auto &s) { EXPECT_EQ(s.language(), "ru"); }},
        {R"({"language":"en",)", [](auto &s) { EXPECT_EQ(s.language(), "ru"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        // A separate folder and store for each case, so one case's file cannot affect the next.
        TempFolder own;
        own.put("prefs.json", c.file);
        FileLocalStore ownStore(own.path());
        // Built without a clock argument, unlike the fixture's state.
        AppState fresh(account, ownStore, subscriptions, updates, engine, checker);
        complete(fresh.bootstrap());
        // Even an unreadable file lets bootstrap finish.
        EXPECT_FALSE(fresh.booting());
        c.check(fresh);
    }
}

TEST_F(AppStateTest, UnreadableSignInCountsAsSignedOut) {
    // Plain garbage, a record missing its refresh token, and a JSON array are all treated as
    // signed out rather than as errors.
    for (const char *stored : {"garbage", R"({"access_token":"a"})", R"([])"}) {
        secure.entries.insert("velto_tokens", stored);
        AppState fresh(account, store, subscriptions, updates, engine, checker);
        complete(fresh.bootstrap());
        EXPECT_EQ(fresh.rootPage(), AppState::RootPage::SignedOut) << stored;
    }
    // A keychain that fails outright also results in signed out.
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
    // The changed setting is written to disk as a boolean.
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
        // stored is the file's value when it is a boolean, and none otherwise. connectAsks is that
        // value, or on when unset, paired with allowLan. The switch is shown when it is stored on,
        // or when it is unset and the daemon answers.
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
            // Switches whether the fake engine reports a kill switch service.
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
    // Booting again reads back what setDesktopPrefs wrote.
    boot();
    EXPECT_EQ(state.prefs().desktop.killSwitch, false);
    EXPECT_EQ(state.prefs().desktop.allowLan, true);
}

// A change of the switch as a connect asks for it reaches the engine at once; others do not.
TEST_F(AppStateTest, ChangingTheKillSwitchTellsTheEngine) {
    // Lets the fake engine read AppState's current request when deciding what to apply.
    engine.killSwitch = [this] { return state.killSwitch(); };
    boot();
    struct Case {
        std::optional<bool> on;
        bool lan;
        bool notifies;
    } cases[] = {{true, false, false},
                 {false, false, true},
                 {false, true, true},
                 {std::nullopt, true, true},
                 {true, true, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.on.value_or(-1)) + " " + std::to_string(c.lan));
        engine.applied.clear();
        DesktopPrefs prefs = state.prefs().desktop;
        prefs.killSwitch = c.on;
        prefs.allowLan = c.lan;
        complete(state.setDesktopPrefs(prefs));
        EXPECT_EQ(engine.applied.size(), c.notifies ? 1u : 0u);
        // An unset switch reaches the engine as on.
        if (c.notifies) EXPECT_EQ(engine.applied[0], (KillSwitch{c.on.value_or(true), c.lan}));
    }
}

TEST_F(AppStateTest, PreferencesAreWrittenInTheirOrderCarryingUnknownOnesThrough) {
    // The file holds a fractional supportSeen and some list and reminder values that must survive
    // a rewrite triggered by an unrelated change.
    prefsFile(R"({"supportSeen":12.7,"excludedApps":["x.exe"],"presetApps":["y.exe"],"reminderFor":"r1"})");
    boot();
    complete(state.setLanguage("en"));
    // The whole file is rewritten with every key in a fixed order and defaults filled in.
    // supportSeen 12.7 comes back as the integer 12.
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
    // The store path lies under a plain file, so every write to it fails.
    FileLocalStore blocked(other.file("blocked/inside"));
    AppState fresh(account, blocked, subscriptions, updates, engine, checker);
    complete(fresh.bootstrap());
    // The write failure is swallowed: the language still changes in memory, and no error is shown.
    EXPECT_NO_THROW(complete(fresh.setLanguage("en")));
    EXPECT_EQ(fresh.language(), "en");
    EXPECT_EQ(fresh.error(), std::nullopt);
}

TEST_F(AppStateTest, TheUpdateCheckDoesNotHoldUpTheStart) {
    Gate gate;
    // Holds the update check so that boot can be shown to finish without it.
    updates.reply.gate = &gate;
    updates.reply.value = AppUpdate{"0.5.0", QUrl("https://example.net/dl")};
    boot();
    EXPECT_EQ(state.update().has_value(), false);
    QSignalSpy changes(&state, &AppState::changed);
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return state.update().has_value(); }));
    EXPECT_EQ(state.update()->version, "0.5.0");
    // The late update result emits changed exactly once.
    EXPECT_EQ(changes.count(), 1);
}

// A view bound to one property is woken by its own signal only; changed() follows every one.
TEST_F(AppStateTest, EachChangeSignalsOnlyWhatMoved) {
    signedIn();
    boot();
    // The cases run in order on one state, so the second language call repeats the first and has
    // to emit nothing.
    const struct {
        const char *name;
        std::function<void()> act;
        std::set<std::string> expected;
    } cases[] = {
        {"language", [&] { complete(state.setLanguage("en")); }, {"language"}},
        {"the same language again", [&] { complete(state.setLanguage("en")); }, {}},
        {"auto-connect", [&] { complete(state.setAutoConnect(true)); }, {"preferences"}},
        {"ad-blocking", [&] { complete(state.setAdblock(true)); }, {"preferences"}},
        {"a refused trial",
         [&] {
             account.activateReply.failure = failure(ApiException(400, "Пробный период уже использован"));
             complete(state.activateTrial());
         },
         {"error"}},
        {"sign-out", [&] { complete(state.logout()); }, {"session"}},
    };
    for (const auto &c : cases) {
        // A new watch for each case, so only that case's emissions count.
        SignalWatch watched;
        watched.watch("session", &state, &AppState::sessionChanged);
        watched.watch("language", &state, &AppState::languageChanged);
        watched.watch("preferences", &state, &AppState::preferencesChanged);
        watched.watch("error", &state, &AppState::errorChanged);
        watched.watch("support", &state, &AppState::supportUnreadChanged);
        watched.watch("offline", &state, &AppState::offlineChanged);
        watched.watch("traffic", &state, &AppState::trafficLoadingChanged);
        QSignalSpy changed(&state, &AppState::changed);
        c.act();
        EXPECT_EQ(watched.fired(), c.expected) << c.name;
        // changed() accompanies any specific signal. When nothing moved, it is not checked.
        if (!c.expected.empty()) EXPECT_FALSE(changed.isEmpty()) << c.name;
    }
}

// --- account-driven state -----------------------------------------------------------------

TEST_F(AppStateTest, ARejectedSignInSignsOutAtOnce) {
    // A 401 from the profile request signs out during boot. The server's message becomes the
    // error, and no subscription is downloaded.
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
    // With an active subscription, trial information is never requested.
    EXPECT_EQ(account.count(QStringLiteral("trialInfo")), 0);
    // After this refresh finds no subscription, trial information is fetched.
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
    // Signing out stops the running tunnel and forgets the locations, the selection, the reminder,
    // the cached subscription file and the stored tokens. The language preference survives.
    EXPECT_FALSE(engine.running);
    EXPECT_TRUE(state.connection().locations().empty());
    EXPECT_EQ(state.connection().location(), std::nullopt);
    EXPECT_EQ(state.prefs().reminderFor, "");
    EXPECT_EQ(state.language(), "en");
    EXPECT_FALSE(folder.exists("subscription.json"));
    EXPECT_FALSE(secure.entries.contains("velto_tokens"));
}

TEST_F(AppStateTest, ASignOutDuringARefreshDiscardsWhatItRead) {
    struct Case {
        const char *what;
        // A reference to the fake's gate pointer, so each case can hold a different reply and
        // reset it afterwards.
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
        // The sign-out finishes while the refresh is still held, and the cache file is already
        // gone at that point.
        complete(state.logout());
        ASSERT_FALSE(folder.exists("subscription.json"));
        // Releasing the held reply must not bring back anything from the old account, and it must
        // not set an error.
        gate.open();
        complete(refreshing);
        // Reset before the next pass, which signs in and boots again.
        c.held = nullptr;
        EXPECT_FALSE(state.loggedIn());
        EXPECT_EQ(state.me(), std::nullopt);
        EXPECT_EQ(state.subscription(), std::nullopt);
        EXPECT_TRUE(state.connection().locations().empty());
        EXPECT_EQ(state.connection().location(), std::nullopt);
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
    // The second recount is held with a different figure, 20.0 in place of 12.5, so the test can
    // tell which value is in effect.
    account.trafficReply = {TrafficUsage{100.0, 20.0, false}, nullptr, &held};
    Task<> recount = state.refreshTraffic();
    EXPECT_TRUE(state.trafficLoading());
    complete(state.refresh());
    // While a recount is in flight, a refresh leaves the current figure alone. Only the recount's
    // own result, 20.0, replaces it.
    ASSERT_TRUE(state.traffic()); // not dropped: a recount is under way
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
    // A second call while the first is held completes at once and sends no request of its own.
    EXPECT_TRUE(second.isReady());
    held.open();
    complete(first);
    EXPECT_EQ(account.count(QStringLiteral("refreshTraffic")), 1);
}

TEST_F(AppStateTest, ASignOutDuringARecountDiscardsItsOutcome) {
    // A passing and a failing recount are each abandoned by a sign-out.
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failing recount" : "passing recount");
        signedIn();
        account.subscriptionReply.value = activeSubscription();
        // Signs in through refresh alone, since bootstrap runs at the end of each pass.
        complete(state.refresh());
        Gate held;
        account.trafficReply = {TrafficUsage{50.0, 1.0, false}, fails ? failure(ApiException(500, "Ошибка")) : nullptr,
                                &held};
        Task<> recount = state.refreshTraffic();
        complete(state.logout());
        // Signing out clears the loading flag at once, without waiting for the held request.
        EXPECT_FALSE(state.trafficLoading());
        held.open();
        // Even a failed recount does not throw after a sign-out, and its figure is not kept.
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
    // A recount error reaches the caller unchanged, with no figure kept and loading cleared.
    EXPECT_THROW(complete(state.refreshTraffic()), ApiException);
    EXPECT_EQ(state.traffic(), std::nullopt);
    EXPECT_FALSE(state.trafficLoading());
    // Nothing to recount without a subscription.
    account.subscriptionReply.value = Subscription{};
    complete(state.refresh());
    complete(state.refreshTraffic());
    // Without a subscription, refreshTraffic sends no request, so the count stays at the one
    // earlier failing call.
    EXPECT_EQ(account.count(QStringLiteral("refreshTraffic")), 1);
}

TEST_F(AppStateTest, TheTrialIsActivatedOrSaysWhyNot) {
    signedIn();
    account.subscriptionReply.value = Subscription{};
    boot();
    account.activateReply.failure = failure(ApiException(400, "Пробный период уже использован"));
    // A refused activation returns false and shows the server's message.
    EXPECT_FALSE(complete(state.activateTrial()));
    EXPECT_EQ(state.error(), QStringLiteral("Пробный период уже использован"));

    account.activateReply.failure = nullptr;
    account.subscriptionReply.value = activeSubscription();
    // A successful activation clears the error and loads the four standard locations.
    EXPECT_TRUE(complete(state.activateTrial()));
    EXPECT_EQ(state.error(), std::nullopt);
    EXPECT_EQ(state.connection().locations().size(), 4u);
}

TEST_F(AppStateTest, SigningInRefreshesAndStartsOneRefreshTimer) {
    boot();
    EXPECT_TRUE(state.findChildren<QTimer *>().isEmpty());
    // Signing in starts a refresh in the background, so the test waits until locations have
    // loaded.
    state.onLoggedIn();
    EXPECT_EQ(state.rootPage(), AppState::RootPage::SignedIn);
    ASSERT_TRUE(waitUntil([&] { return !state.connection().locations().empty(); }));
    // An extra refresh does not add a second timer.
    complete(state.refresh());
    const auto timers = state.findChildren<QTimer *>();
    ASSERT_EQ(timers.size(), 1);
    // The refresh period is three hours in milliseconds: 3 × 60 × 60 × 1000 = 10,800,000.
    EXPECT_EQ(timers[0]->interval(), 3 * 60 * 60 * 1000);
    EXPECT_TRUE(timers[0]->isActive());
}

TEST_F(AppStateTest, TheSupportBadgeCountsOnlyOpenUnseenStaffReplies) {
    // Each ticket's last message has an id ten times the ticket id. Message ids can then be
    // compared with supportSeen.
    auto ticket = [](std::int64_t id, const char *status, bool fromAdmin) {
        return Ticket{id, "t", status, TicketMessage{id * 10, "m", fromAdmin, false}};
    };
    prefsFile(R"({"supportSeen":20})");
    account.ticketsReply.value = {ticket(1, "closed", true), ticket(2, "open", true), ticket(3, "open", false)};
    signedIn();
    boot();
    // Of the staff replies, 10 belongs to a closed ticket and 20 is not above supportSeen 20.
    // Message 30 is from the user.
    EXPECT_FALSE(state.supportUnread()); // 10 closed, 20 seen, 30 from the user
    // The last support id is the highest message id, including the user's own.
    EXPECT_EQ(state.lastSupportId(), 30);

    account.ticketsReply.value.push_back(ticket(4, "answered", true));
    complete(state.checkSupport());
    // An "answered" ticket counts as open, so its staff message 40, being above 20, makes the
    // badge show.
    EXPECT_TRUE(state.supportUnread());

    complete(state.supportOpened());
    EXPECT_FALSE(state.supportUnread());
    // Opening support marks everything up to 40 as seen and writes it to disk.
    EXPECT_EQ(state.prefs().supportSeen, 40);
    EXPECT_EQ(Json::parse(folder.read("prefs.json"))["supportSeen"], 40);
}

} // namespace
} // namespace velto
