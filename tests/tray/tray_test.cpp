/*
 * Tests the tray controller, the tray menu and desktop notices against recording fakes and a
 * HomeFixture app whose subscription lists the seven kNames locations. A test boots the fixture,
 * then builds a TrayController over the app state, the RecordingTray, the RecordingNotifier and
 * the RecordingWindow. The controller presents on construction and on state changes, and tests
 * read whatever was last presented. Connection steps go through until(), which counts the engine's
 * stateChanged reports in `seen`, so a wait ends only on a report made after the step. Persistence
 * is checked by reading prefs.json and by bootstrapping a second AppState over the same fakes.
 */
#include "tray/desktop_notices.h"
#include "tray/tray_controller.h"
#include "tray/tray_menu.h"
#include "ui/home/home_controller.h"

#include "complete.h"
#include "gate.h"
#include "home_fixture.h"
#include "tray_fakes.h"

#include <gtest/gtest.h>

#include <functional>

namespace velto::testing {
namespace {

using Kind = TrayEntry::Kind;

// Seven locations, so that the recent ones can outnumber the menu's five.
constexpr const char *kNames[] = {"🇩🇪 Germany", "⚡ Авто",    "Белые списки", "🇳🇱 Netherlands",
                                  "🇫🇮 Finland", "🇵🇱 Poland", "🇹🇷 Turkey"};

// Filled in by answerExitRequest. engineRunning starts true, so it stays true if the exit never
// finishes.
struct ExitSeen {
    bool done = false;
    bool engineRunning = true;
};

// As the app answers the exit request, recording whether the tunnel was down by then.
Task<> answerExitRequest(AppState &state, FakeEngine &engine, ExitSeen &seen) {
    // The engine's running flag is sampled only after prepareExit has returned, which shows
    // whether the tunnel was down by the time the app could let go.
    co_await state.prepareExit();
    seen.engineRunning = engine.running;
    seen.done = true;
}

class TrayTest : public ::testing::Test {
protected:
    // Each location appears twice in the subscription body: its name is the remarks and the tag of
    // its single outbound.
    TrayTest() {
        Json body = Json::array();
        for (const char *name : kNames)
            body.push_back({{"remarks", name}, {"outbounds", Json::array({{{"tag", name}}})}});
        app.subscriptions.bodyReply.value = body.dump();
        // A passing connection check, so no suggestion turns up unasked.
        app.checker.reply.value = CheckResult{3, 20};
        // Connected after the state (which listens first) has seen it too.
        QObject::connect(&app.engine, &VpnEngine::stateChanged, [this](VpnState s) { ++seen[int(s)]; });
    }

    // Throws if the subscription lacks the name, which fails the test instead of using a wrong
    // location.
    const Location &location(const char *name) {
        for (const Location &l : app.state.connection().locations())
            if (l.name == QString::fromUtf8(name)) return l;
        throw std::runtime_error(name);
    }
    // Waits for the engine's report of that state after the action, not an earlier one.
    template <typename Action>
    void until(VpnState state, Action action) {
        // Takes the count before the action, so a report of the same state from an earlier step
        // cannot end the wait.
        const int before = seen[int(state)];
        action();
        ASSERT_TRUE(waitUntil([&] { return seen[int(state)] > before; }));
    }
    void connectTo(const char *name) {
        until(VpnState::Connected, [&] { complete(app.state.switchTo(location(name))); });
    }
    void disconnect() {
        until(VpnState::Disconnected, [&] { complete(app.state.toggle()); });
    }
    // Keeps menu order, so a test can compare the recent locations in sequence.
    static std::vector<QString> texts(const std::vector<TrayEntry> &menu, Kind kind) {
        std::vector<QString> found;
        for (const TrayEntry &e : menu)
            if (e.kind == kind) found.push_back(e.text);
        return found;
    }
    // Reads the file the app writes, so it only shows saves that have already landed on disk;
    // callers poll it with waitUntil.
    Json savedPrefs() { return Json::parse(app.folder.read("prefs.json")); }

    HomeFixture app;
    // Indexed by int(VpnState), with one slot for each of the five states listed in
    // IconFollowsTheConnectionState.
    int seen[5] = {};
    RecordingTray tray;
    RecordingNotifier notifier;
    RecordingWindow window;
};

TEST_F(TrayTest, IconFollowsTheConnectionState) {
    const std::pair<VpnState, TrayIcon> cases[] = {
        {VpnState::Disconnected, TrayIcon::Disconnected},
        {VpnState::Connecting, TrayIcon::Connecting},
        {VpnState::Connected, TrayIcon::Connected},
        {VpnState::Disconnecting, TrayIcon::Connecting},
        {VpnState::Error, TrayIcon::Error},
    };
    // Disconnecting uses the Connecting picture, so four pictures cover five states.
    for (auto [state, icon] : cases) EXPECT_EQ(trayIconFor(state), icon) << int(state);

    app.boot();
    TrayController controller(app.state, tray, notifier, window);
    EXPECT_EQ(tray.shownIcon, TrayIcon::Disconnected);
    EXPECT_EQ(tray.shownTooltip, QStringLiteral("Velto VPN — Отключено · ⚡ Авто"));
    connectTo("🇩🇪 Germany");
    EXPECT_EQ(tray.shownIcon, TrayIcon::Connected);
    EXPECT_EQ(tray.shownTooltip, QStringLiteral("Velto VPN — Подключено · Germany"));
    // failWith makes the next connect fail, so switching to Netherlands ends in Error and the
    // title names that location.
    app.engine.failWith = QStringLiteral("нет ядра");
    complete(app.state.switchTo(location("🇳🇱 Netherlands")));
    ASSERT_TRUE(waitUntil([&] { return app.state.connection().vpnState() == VpnState::Error; }));
    EXPECT_EQ(tray.shownIcon, TrayIcon::Error);
    EXPECT_EQ(tray.shownMenu.front().text, QStringLiteral("Ошибка подключения · Netherlands"));
}

TEST_F(TrayTest, MenuByStateAndLanguage) {
    app.boot();
    TrayController controller(app.state, tray, notifier, window);
    struct Expected {
        const char *title;
        const char *toggle;
        bool toggleEnabled;
    };
    // The checked layout is title, toggle, then anything in between, and finally a separator, Show
    // window and Quit. That is why at least five entries are required.
    auto check = [&](const Expected &e) {
        const std::vector<TrayEntry> &menu = tray.shownMenu;
        ASSERT_GE(menu.size(), 5u);
        EXPECT_EQ(menu[0], (TrayEntry{Kind::Title, QString::fromUtf8(e.title), false}));
        EXPECT_EQ(menu[1], (TrayEntry{Kind::Toggle, QString::fromUtf8(e.toggle), e.toggleEnabled}));
        EXPECT_EQ(menu[menu.size() - 3].kind, Kind::Separator);
        EXPECT_EQ(menu[menu.size() - 2], (TrayEntry{Kind::ShowWindow, QStringLiteral("Показать окно")}));
        EXPECT_EQ(menu.back(), (TrayEntry{Kind::Quit, QStringLiteral("Выйти")}));
    };
    check({"Отключено · ⚡ Авто", "Подключить", true});

    // The gate holds the engine's connect so the Connecting state lasts long enough to check that
    // the toggle is disabled during it.
    Gate gate;
    app.engine.connectGate = &gate;
    auto connecting = app.state.toggle();
    ASSERT_TRUE(waitUntil([&] { return app.state.connection().vpnState() == VpnState::Connecting; }));
    check({"Подключение… · ⚡ Авто", "Подключить", false});
    gate.open();
    complete(connecting);
    ASSERT_TRUE(waitUntil([&] { return app.state.connection().vpnState() == VpnState::Connected; }));
    check({"Подключено · ⚡ Авто", "Отключить", true});
    // A tunnel that is not the proxy core's own says how it carries traffic.
    app.engine.connectionMode = {TunnelMode::Socks, QStringLiteral("127.0.0.1:10900")};
    // Switching to the current location makes the engine connect again, this time reporting the
    // SOCKS mode. The later switch with an empty mode brings the title back to its plain form.
    const Location here = *app.state.connection().location();
    complete(app.state.switchTo(here));
    ASSERT_TRUE(waitUntil([&] {
        return app.state.connection().connectionMode() &&
               !(app.state.connection().connectionMode() == ConnectionMode{});
    }));
    // trayTitle is given the language explicitly, so both languages are checked while the app is
    // still in Russian.
    EXPECT_EQ(trayTitle(app.state, S::of("ru")), "Подключено (только SOCKS, 127.0.0.1:10900) · ⚡ Авто");
    EXPECT_EQ(trayTitle(app.state, S::of("en")), "Connected (SOCKS only, 127.0.0.1:10900) · ⚡ Авто");
    app.engine.connectionMode = {};
    complete(app.state.switchTo(here));
    ASSERT_TRUE(waitUntil([&] { return app.state.connection().connectionMode() == ConnectionMode{}; }));

    // Changing the language alone re-presents the menu in English, with no change of connection.
    complete(app.state.setLanguage(QStringLiteral("en")));
    EXPECT_EQ(tray.shownMenu[0].text, QStringLiteral("Connected · ⚡ Авто"));
    EXPECT_EQ(tray.shownMenu[1].text, QStringLiteral("Disconnect"));
    EXPECT_EQ(tray.shownMenu.back().text, QStringLiteral("Quit"));

    // After logout the toggle is shown but disabled, and no location entries remain.
    complete(app.state.logout());
    ASSERT_TRUE(waitUntil([&] { return app.state.connection().vpnState() == VpnState::Disconnected; }));
    EXPECT_EQ(tray.shownMenu[1], (TrayEntry{Kind::Toggle, QStringLiteral("Connect"), false}));
    EXPECT_TRUE(texts(tray.shownMenu, Kind::Location).empty());
}

// Tracing the connections Germany, Netherlands, Finland, Germany, Poland, Turkey, Авто with the
// newest first and repeats removed gives Авто, Turkey, Poland, Germany, Finland, Netherlands.
// Cutting that to five drops Netherlands.
TEST_F(TrayTest, RecentLocationsNewestFirstFiveAtMostEachOnceAndKeptAcrossStarts) {
    app.boot();
    TrayController controller(app.state, tray, notifier, window);
    EXPECT_TRUE(texts(tray.shownMenu, Kind::Location).empty());
    EXPECT_TRUE(texts(tray.shownMenu, Kind::Heading).empty());

    for (const char *name :
         {"🇩🇪 Germany", "🇳🇱 Netherlands", "🇫🇮 Finland", "🇩🇪 Germany", "🇵🇱 Poland", "🇹🇷 Turkey", "⚡ Авто"}) {
        connectTo(name);
    }
    const QStringList expected{"⚡ Авто", "🇹🇷 Turkey", "🇵🇱 Poland", "🇩🇪 Germany", "🇫🇮 Finland"};
    EXPECT_EQ(app.state.connection().recentLocations(), expected);
    EXPECT_EQ(texts(tray.shownMenu, Kind::Heading), std::vector<QString>{"Недавние локации"});
    // Menu entries show the name with its flag split off, while "⚡ Авто" has no flag and stays
    // whole.
    EXPECT_EQ(texts(tray.shownMenu, Kind::Location),
              (std::vector<QString>{"⚡ Авто", "Turkey", "Poland", "Germany", "Finland"}));
    // The current one is checked, and while connected there is nothing to switch to there.
    const TrayEntry &current = tray.shownMenu[4];
    // Index 4 is the first location entry. The values after the text are enabled, checked and the
    // full location name. The current location is disabled and checked, and the others are enabled
    // and unchecked.
    EXPECT_EQ(current, (TrayEntry{Kind::Location, "⚡ Авто", false, true, "⚡ Авто"}));
    EXPECT_EQ(tray.shownMenu[5], (TrayEntry{Kind::Location, "Turkey", true, false, "🇹🇷 Turkey"}));

    // Written after the original preferences, read back by the next start.
    disconnect();
    // The save is asynchronous, so the test polls the file until the five recent names are in it.
    ASSERT_TRUE(waitUntil([&] { return savedPrefs().value("recentLocations", Json::array()).size() == 5; }));
    Json saved = savedPrefs();
    EXPECT_EQ(saved.begin().key(), "autoConnect");
    // recentLocations is the ninth key, after the eight that come before it in the file.
    EXPECT_EQ(std::next(saved.begin(), 8).key(), "recentLocations");
    // A second AppState over the same fakes reads the saved file as the next start would.
    AppState next(app.account, app.store, app.subscriptions, app.updates, app.engine, app.checker);
    complete(next.bootstrap(false));
    EXPECT_EQ(next.connection().recentLocations(), expected);

    // A location the subscription no longer has drops out of the menu, not out of the list.
    Json body = Json::array();
    for (const char *name : {"🇩🇪 Germany", "⚡ Авто"}) body.push_back({{"remarks", name}, {"outbounds", Json::array()}});
    app.subscriptions.bodyReply.value = body.dump();
    complete(app.state.refresh());
    // Only the names the subscription still has are shown, in recent order. The stored list keeps
    // all five.
    EXPECT_EQ(texts(tray.shownMenu, Kind::Location), (std::vector<QString>{"⚡ Авто", "Germany"}));
    EXPECT_EQ(app.state.connection().recentLocations().size(), 5);
}

TEST_F(TrayTest, RecentListsInAnOldPreferenceFileAreReadTolerantly) {
    app.folder.put("prefs.json", R"({"language":"en","recentLocations":["a","b","a",7,"c","d","e","f"]})");
    complete(app.state.bootstrap(false));
    // Tracing ["a","b","a",7,"c","d","e","f"]: the second "a" is dropped, the number becomes "7",
    // and the list is cut to five.
    EXPECT_EQ(app.state.connection().recentLocations(), QStringList({"a", "b", "7", "c", "d"}));
    EXPECT_EQ(app.state.prefs().desktop, DesktopPrefs{});

    // "no" is not a boolean, so notifyDrop keeps its default of true, and the missing
    // notifySuggestion is true as well.
    app.folder.put("prefs.json",
                   R"({"closeToTray":false,"notifyDrop":"no","notifyEnding":false,"trayNoticeShown":true})");
    AppState next(app.account, app.store, app.subscriptions, app.updates, app.engine, app.checker);
    complete(next.bootstrap(false));
    EXPECT_FALSE(next.prefs().desktop.closeToTray);
    EXPECT_TRUE(next.prefs().desktop.notifyDrop);
    EXPECT_TRUE(next.prefs().desktop.notifySuggestion);
    EXPECT_FALSE(next.prefs().desktop.notifyEnding);
    EXPECT_TRUE(next.prefs().desktop.trayNoticeShown);
}

TEST_F(TrayTest, MenuEntriesActOnTheStateAndTheWindow) {
    app.boot();
    TrayController controller(app.state, tray, notifier, window);
    // An empty text matches the first entry of that kind. A missing entry records a failure and
    // returns -1, which the controller then gets as an index.
    auto indexOf = [&](Kind kind, const QString &text = {}) {
        for (int i = 0; i < int(tray.shownMenu.size()); ++i)
            if (tray.shownMenu[i].kind == kind && (text.isEmpty() || tray.shownMenu[i].text == text)) return i;
        ADD_FAILURE() << "no such entry: " << text.toStdString();
        return -1;
    };

    emit tray.chosen(indexOf(Kind::Toggle));
    ASSERT_TRUE(waitUntil([&] { return app.state.connection().vpnState() == VpnState::Connected; }));
    connectTo("🇫🇮 Finland");
    connectTo("🇩🇪 Germany");

    // Switching from the menu while connected: the tunnel switches without going down.
    const int disconnectsBefore = app.engine.disconnectCalls;
    const std::size_t configsBefore = app.engine.configs.size();
    emit tray.chosen(indexOf(Kind::Location, QStringLiteral("Finland")));
    ASSERT_TRUE(waitUntil([&] { return app.engine.configs.size() == configsBefore + 1; }));
    ASSERT_TRUE(waitUntil([&] { return app.state.connection().vpnState() == VpnState::Connected; }));
    EXPECT_EQ(app.state.connection().location()->name, QStringLiteral("🇫🇮 Finland"));
    EXPECT_EQ(app.state.connection().selected(), QStringLiteral("🇫🇮 Finland"));
    EXPECT_EQ(app.engine.disconnectCalls, disconnectsBefore);
    EXPECT_NE(app.engine.configs.back().core.dump().find("Finland"), std::string::npos);

    // A disabled entry (the title, the current location) does nothing.
    emit tray.chosen(indexOf(Kind::Title));
    emit tray.chosen(indexOf(Kind::Location, QStringLiteral("Finland")));
    emit tray.chosen(99);
    EXPECT_EQ(app.engine.configs.size(), configsBefore + 1);

    emit tray.chosen(indexOf(Kind::ShowWindow));
    // A click on the icon and the Show window entry both show the window.
    emit tray.activated();
    EXPECT_EQ(window.calls, QStringList({"show", "show"}));

    emit tray.chosen(indexOf(Kind::Toggle));
    ASSERT_TRUE(waitUntil([&] { return app.state.connection().vpnState() == VpnState::Disconnected; }));
    // Disconnected, the current location is a choice again: it connects there.
    emit tray.chosen(indexOf(Kind::Location, QStringLiteral("Finland")));
    ASSERT_TRUE(waitUntil([&] { return app.state.connection().vpnState() == VpnState::Connected; }));
}

TEST_F(TrayTest, QuitClosesTheWindowThroughTheExitRequestTunnelFirst) {
    app.boot();
    TrayController controller(app.state, tray, notifier, window);
    connectTo("🇩🇪 Germany");
    // The runner's part: the window's close reaches the app, which answers the exit request.
    ExitSeen exit;
    // Connected with a tray and the switch on would normally keep the app in the tray. The exit
    // request still runs here, so choosing Quit must make the next closeRequested answer Exit.
    window.onClose = [&] {
        if (controller.closeRequested() == TrayController::CloseAnswer::KeepInTray) return;
        startDetached(answerExitRequest(app.state, app.engine, exit), "exit request");
    };
    Gate down;
    // Holding the disconnect keeps the app in Disconnecting, which shows the exit request waits
    // for the tunnel and does not finish first.
    app.engine.disconnectGate = &down;

    // The last menu entry is Quit.
    emit tray.chosen(int(tray.shownMenu.size()) - 1);
    EXPECT_EQ(window.calls, QStringList({"close"}));
    ASSERT_TRUE(waitUntil([&] { return app.state.connection().vpnState() == VpnState::Disconnecting; }));
    EXPECT_FALSE(exit.done);
    down.open();
    ASSERT_TRUE(waitUntil([&] { return exit.done; }));
    EXPECT_EQ(app.engine.disconnectCalls, 1);
    EXPECT_FALSE(exit.engineRunning) << "the app let go before the tunnel was down";
    EXPECT_TRUE(notifier.shown.empty()) << "quitting is no drop";
}

TEST_F(TrayTest, CloseKeepsTheAppInTheTrayOnlyWithATrayTheSwitchAndATunnel) {
    app.boot();
    struct Case {
        bool tray;
        bool closeToTray;
        bool connected;
        TrayController::CloseAnswer answer;
    } cases[] = {
        {true, true, true, TrayController::CloseAnswer::KeepInTray},
        {true, true, false, TrayController::CloseAnswer::Exit},
        {true, false, true, TrayController::CloseAnswer::Exit},
        {false, true, true, TrayController::CloseAnswer::Exit},
    };
    // Each case sets the tray, the switch and the connection first, then builds a fresh
    // controller. KeepInTray must hide the window, and Exit must leave it untouched.
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.tray << c.closeToTray << c.connected);
        tray.present_ = c.tray;
        DesktopPrefs prefs = app.state.prefs().desktop;
        prefs.closeToTray = c.closeToTray;
        complete(app.state.setDesktopPrefs(prefs));
        if (c.connected != (app.state.connection().vpnState() == VpnState::Connected)) {
            if (c.connected)
                connectTo("🇩🇪 Germany");
            else
                disconnect();
        }
        window.calls.clear();
        TrayController controller(app.state, tray, notifier, window);
        EXPECT_EQ(controller.closeRequested(), c.answer);
        EXPECT_EQ(window.calls,
                  c.answer == TrayController::CloseAnswer::KeepInTray ? QStringList{"hide"} : QStringList{});
    }
    // Without a tray nothing was ever presented.
    RecordingTray none;
    // With no tray, neither construction nor a language change presents anything.
    none.present_ = false;
    TrayController controller(app.state, none, notifier, window);
    complete(app.state.setLanguage(QStringLiteral("en")));
    EXPECT_EQ(none.presents, 0);
}

TEST_F(TrayTest, TheTrayNoticeIsShownOnceEverAcrossStarts) {
    app.boot();
    connectTo("🇩🇪 Germany");
    {
        // The inner scope ends this controller before a second AppState is started over the same
        // fakes.
        TrayController controller(app.state, tray, notifier, window);
        EXPECT_EQ(controller.closeRequested(), TrayController::CloseAnswer::KeepInTray);
        ASSERT_EQ(notifier.shown.size(), 1u);
        EXPECT_EQ(notifier.shown[0].first, QStringLiteral("Velto VPN работает в трее"));
        EXPECT_EQ(controller.closeRequested(), TrayController::CloseAnswer::KeepInTray);
        EXPECT_EQ(notifier.shown.size(), 1u);
    }
    // The flag must be on disk before the next start reads it. Otherwise the second controller
    // would show the notice again.
    ASSERT_TRUE(waitUntil([&] { return savedPrefs().value("trayNoticeShown", false); }));
    AppState next(app.account, app.store, app.subscriptions, app.updates, app.engine, app.checker);
    complete(next.bootstrap(false));
    next.select(app.state.connection().locations().front());
    complete(next.toggle());
    ASSERT_TRUE(waitUntil([&] { return next.connection().vpnState() == VpnState::Connected; }));
    TrayController controller(next, tray, notifier, window);
    EXPECT_EQ(controller.closeRequested(), TrayController::CloseAnswer::KeepInTray);
    EXPECT_EQ(notifier.shown.size(), 1u);
}

TEST_F(TrayTest, TheSettingsTabSwitchesAreSavedAfterTheOriginalPreferences) {
    app.boot();
    HomeController home;
    home.setContext(&app.context);
    using Switch = HomeController::DesktopSwitch;
    const struct {
        Switch which;
        const char *key;
        bool (HomeController::*read)() const;
    } cases[] = {
        {Switch::CloseToTray, "closeToTray", &HomeController::closeToTray},
        {Switch::NotifyDrop, "notifyDrop", &HomeController::notifyDrop},
        {Switch::NotifySuggestion, "notifySuggestion", &HomeController::notifySuggestion},
        {Switch::NotifyEnding, "notifyEnding", &HomeController::notifyEnding},
        {Switch::SocksFallback, "socksFallback", &HomeController::socksFallback},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        // Every switch starts on. Turning one off is reflected at once and then saved as false
        // under its own key.
        EXPECT_TRUE((home.*c.read)());
        home.setDesktopSwitch(c.which, false);
        EXPECT_FALSE((home.*c.read)());
        ASSERT_TRUE(waitUntil([&] { return savedPrefs().value(c.key, true) == false; }));
    }
    Json saved = savedPrefs();
    std::vector<std::string> keys;
    for (auto it = saved.begin(); it != saved.end(); ++it) keys.push_back(it.key());
    // New keys follow the original ones, so the older keys keep their places in the file.
    EXPECT_EQ(keys, (std::vector<std::string>{"autoConnect", "selected", "language", "supportSeen", "excludedApps",
                                              "presetApps", "reminderFor", "adblock", "recentLocations", "closeToTray",
                                              "trayNoticeShown", "notifyDrop", "notifySuggestion", "notifyEnding",
                                              "endingNoticeFor", "socksFallback", "killSwitch", "allowLan"}));
    AppState next(app.account, app.store, app.subscriptions, app.updates, app.engine, app.checker);
    complete(next.bootstrap(false));
    // The next start reads every switch back as off.
    EXPECT_EQ(next.prefs().desktop, (DesktopPrefs{false, false, false, false, false, QString(), false}));
}

// --- notifications -----------------------------------------------------------------------------

class NoticesTest : public TrayTest {
protected:
    // The notices read the date through this lambda, so a test moves time by changing `today`. It
    // is declared before `notices` and is therefore initialised first.
    QDate today{2026, 12, 17};
    DesktopNotices notices{app.state, notifier, [this] { return today; }};

    // Goes through setDesktopPrefs, as the settings tab does, so the notices see the same change
    // the app saves.
    void setSwitch(bool DesktopPrefs::*which, bool value) {
        DesktopPrefs prefs = app.state.prefs().desktop;
        prefs.*which = value;
        complete(app.state.setDesktopPrefs(prefs));
    }
    std::vector<QString> titles() const {
        std::vector<QString> found;
        for (const auto &[title, body] : notifier.shown) found.push_back(title);
        return found;
    }
};

TEST_F(NoticesTest, OnlyADropNobodyAskedForIsAnnounced) {
    app.boot();
    connectTo("🇩🇪 Germany");
    // A disconnect the user asked for, a close's prepareExit and a working switch each take no
    // notice.
    disconnect(); // the user's own
    connectTo("🇩🇪 Germany");
    complete(app.state.prepareExit()); // the window's close
    ASSERT_TRUE(waitUntil([&] { return app.state.connection().vpnState() == VpnState::Disconnected; }));
    connectTo("🇩🇪 Germany");
    complete(app.state.switchTo(location("🇫🇮 Finland"))); // a switch that works
    ASSERT_TRUE(waitUntil([&] { return app.state.connection().vpnState() == VpnState::Connected; }));
    EXPECT_TRUE(notifier.shown.empty());

    app.engine.drop();
    ASSERT_TRUE(waitUntil([&] { return app.state.connection().vpnState() == VpnState::Disconnected; }));
    ASSERT_EQ(notifier.shown.size(), 1u);
    EXPECT_EQ(notifier.shown[0],
              (std::pair<QString, QString>{"VPN отключился", "Соединение с локацией «Finland» прервалось."}));

    // A switch that fails while connected takes the tunnel down too.
    connectTo("🇩🇪 Germany");
    app.engine.failWith = QStringLiteral("нет ядра");
    complete(app.state.switchTo(location("🇵🇱 Poland")));
    ASSERT_TRUE(waitUntil([&] { return app.state.connection().vpnState() == VpnState::Error; }));
    // The failed switch went from Connected to Error, so it counts as a second drop.
    EXPECT_EQ(notifier.shown.size(), 2u);

    // A connection that never came up is no drop.
    complete(app.state.toggle());
    ASSERT_TRUE(waitUntil([&] { return app.state.connection().vpnState() == VpnState::Error; }));
    EXPECT_EQ(notifier.shown.size(), 2u);

    app.engine.failWith.clear();
    // With notifyDrop off, a real drop is not announced.
    setSwitch(&DesktopPrefs::notifyDrop, false);
    connectTo("🇩🇪 Germany");
    app.engine.drop();
    ASSERT_TRUE(waitUntil([&] { return app.state.connection().vpnState() == VpnState::Disconnected; }));
    EXPECT_EQ(notifier.shown.size(), 2u);
}

TEST_F(NoticesTest, ASuggestionIsAnnouncedOnce) {
    app.boot(QStringLiteral("en"));
    connectTo("🇩🇪 Germany");
    // The automatic check after connecting (it passes) is out of the way first.
    ASSERT_TRUE(waitUntil(
        [&] { return app.state.connection().lastCheck().has_value() && !app.state.connection().checking(); }));
    app.checker.reply.value = CheckResult{0, std::nullopt};
    // The failing check raises a suggestion. Checking again and refreshing while it is still there
    // add no second notice.
    complete(app.state.checkConnection());
    ASSERT_TRUE(app.state.connection().suggestion().has_value());
    complete(app.state.checkConnection());
    complete(app.state.refresh());
    ASSERT_EQ(notifier.shown.size(), 1u);
    EXPECT_EQ(notifier.shown[0],
              (std::pair<QString, QString>{"Nothing gets through the VPN",
                                           "Try Белые списки — you can switch in the app's window."}));

    // A passing check clears it; a later failure suggests again.
    app.checker.reply.value = CheckResult{3, 20};
    complete(app.state.checkConnection());
    app.checker.reply.value = CheckResult{0, std::nullopt};
    // A passing check in between clears the suggestion, so the next failure announces again.
    complete(app.state.checkConnection());
    EXPECT_EQ(notifier.shown.size(), 2u);

    setSwitch(&DesktopPrefs::notifySuggestion, false);
    app.checker.reply.value = CheckResult{3, 20};
    complete(app.state.checkConnection());
    app.checker.reply.value = CheckResult{0, std::nullopt};
    complete(app.state.checkConnection());
    // The switch stops only the notice, and the suggestion itself is still set.
    EXPECT_TRUE(app.state.connection().suggestion().has_value());
    EXPECT_EQ(notifier.shown.size(), 2u);
}

TEST_F(NoticesTest, TheEndIsAnnouncedThreeDaysAheadOncePerEndDate) {
    app.account.subscriptionReply.value = HomeFixture::subscription(4);
    // Four days left is not yet announced: the notice comes at three.
    app.boot();
    EXPECT_TRUE(notifier.shown.empty());

    // A day later: three days left.
    today = today.addDays(1);
    app.account.subscriptionReply.value = HomeFixture::subscription(3);
    complete(app.state.refresh());
    ASSERT_EQ(notifier.shown.size(), 1u);
    EXPECT_EQ(notifier.shown[0], (std::pair<QString, QString>{"Подписка скоро закончится",
                                                              "Осталось дней: 3. Продлите, чтобы VPN не отключился."}));
    // The end date is remembered in the preferences, which is how the same end is announced only
    // once.
    EXPECT_EQ(app.state.prefs().desktop.endingNoticeFor, "2026-12-21");

    // Every later refresh of the same end, the next day too, and the next start: nothing new.
    complete(app.state.refresh());
    today = today.addDays(1);
    app.account.subscriptionReply.value = HomeFixture::subscription(2);
    complete(app.state.refresh());
    ASSERT_TRUE(waitUntil([&] { return savedPrefs().value("endingNoticeFor", "") == "2026-12-21"; }));
    {
        RecordingNotifier later;
        AppState next(app.account, app.store, app.subscriptions, app.updates, app.engine, app.checker);
        // A second start with its own notifier and the same clock reads the remembered end date
        // and stays silent.
        DesktopNotices nextNotices(next, later, [this] { return today; });
        complete(next.bootstrap(false));
        EXPECT_TRUE(later.shown.empty());
    }
    EXPECT_EQ(notifier.shown.size(), 1u);

    // Renewed, and ending again a month on: announced again.
    today = today.addDays(30);
    // A month later, with three days left again, the end date is new and so is announced.
    app.account.subscriptionReply.value = HomeFixture::subscription(3);
    complete(app.state.refresh());
    EXPECT_EQ(notifier.shown.size(), 2u);

    // Frozen or switched off: nothing.
    today = today.addDays(30);
    Subscription frozen = HomeFixture::subscription(1);
    // A frozen subscription is not announced even with one day left.
    frozen.frozenUntil = QDateTime::currentDateTime().addDays(5);
    app.account.subscriptionReply.value = frozen;
    complete(app.state.refresh());
    EXPECT_EQ(notifier.shown.size(), 2u);
    setSwitch(&DesktopPrefs::notifyEnding, false);
    app.account.subscriptionReply.value = HomeFixture::subscription(1);
    // With notifyEnding off, one day left is not announced either.
    complete(app.state.refresh());
    EXPECT_EQ(notifier.shown.size(), 2u);
    EXPECT_EQ(titles(), (std::vector<QString>{"Подписка скоро закончится", "Подписка скоро закончится"}));
}

} // namespace
} // namespace velto::testing
