/*
 * Tests the home screen's parts (HomeController, ConnectionHero, SubscriptionCardModel,
 * TrafficCardModel, LocationsModel and SupportController) over HomeFixture's fake services. Most
 * tests call boot() so the signed-in state has refreshed, then attach a model with setState or
 * setContext and read its texts and tones. Table tests build a fresh fixture per case when the
 * subscription reply has to differ before boot. Engine fakes (connectGate, failWith, drop,
 * connectionMode, killSwitch, killSwitchService) steer the connection through its states, and
 * waitUntil lets asynchronous changes settle before each check.
 */
#include "ui/components/subscription_card.h"
#include "ui/components/traffic_card.h"
#include "ui/home/connection_hero.h"
#include "ui/home/home_controller.h"
#include "ui/home/locations_model.h"
#include "ui/support/support_controller.h"

#include "api/api_exception.h"
#include "complete.h"
#include "gate.h"
#include "home_fixture.h"

#include <QSignalSpy>

#include <functional>

#include <gtest/gtest.h>

namespace velto::testing {
namespace {

// The home screen's objects over a signed-in state with fake services.
class HomeControllerTest : public ::testing::Test {
protected:
    // The controller is given the context at construction, so it is already listening when a test
    // later calls boot().
    HomeControllerTest() { home.setContext(&app.context); }

    HomeFixture app;
    HomeController home;
};

// The rail appears from a width of 760 up, so 759 is narrow. Tabs 4 and -1 are rejected, so the
// selection stays at 2.
TEST_F(HomeControllerTest, RailFrom760PixelsAndTabsWithinRange) {
    EXPECT_FALSE(home.isWide(759));
    EXPECT_TRUE(home.isWide(760));
    home.setSelectedTab(2);
    home.setSelectedTab(4);
    home.setSelectedTab(-1);
    EXPECT_EQ(home.selectedTab(), 2);
}

// Hours are not wrapped at a day: 27·3600 + 5·60 + 9 = 97509 seconds shows as 27:05:09, and 3723
// seconds shows as 01:02:03.
TEST_F(HomeControllerTest, ClockCountsHoursPastADay) {
    EXPECT_EQ(ConnectionHero::clockText(0), QStringLiteral("00:00:00"));
    EXPECT_EQ(ConnectionHero::clockText(3723), QStringLiteral("01:02:03"));
    EXPECT_EQ(ConnectionHero::clockText(27 * 3600 + 5 * 60 + 9), QStringLiteral("27:05:09"));
}

// Three days left counts as ending soon, with a warning border and a filled renew button. Four
// days does not. Without a subscription, the trial info picks between a trial button and a plain
// get-subscription button.
TEST_F(HomeControllerTest, SubscriptionCardByDaysLeftFreezeAndTrial) {
    struct Case {
        const char *name;
        std::optional<Subscription> sub;
        std::optional<TrialInfo> trial;
        bool endsSoon;
        Tone border;
        SubscriptionCardModel::Action button;
        QString title, line, buttonText;
    };
    // Only one day is left, yet the frozen case expects neither ends-soon nor a warning border,
    // and its line shows the freeze date instead of the days left.
    Subscription frozen = HomeFixture::subscription(1);
    frozen.frozenUntil = QDateTime(QDate(2099, 3, 7), QTime(18, 5));
    Subscription inactive = HomeFixture::subscription();
    inactive.isActive = false;
    inactive.hasSubscription = false;
    // The inactive subscription also has no link, so the card treats it as no subscription at all.
    inactive.subscriptionUrl.reset();
    const Case cases[] = {
        {"three days left", HomeFixture::subscription(3), std::nullopt, true, Tone::Warning,
         SubscriptionCardModel::Action::RenewFilled, "Стандарт", "Осталось: 3", "Продлить"},
        {"four days left", HomeFixture::subscription(4), std::nullopt, false, Tone::Normal,
         SubscriptionCardModel::Action::RenewTonal, "Стандарт", "Осталось: 4", "Продлить"},
        {"frozen", frozen, std::nullopt, false, Tone::Normal, SubscriptionCardModel::Action::RenewTonal, "Стандарт",
         "Заморожена до 07.03 18:05 — VPN выключен", "Продлить"},
        {"free trial offered", inactive, TrialInfo{true, 3, false}, false, Tone::Normal,
         SubscriptionCardModel::Action::Trial, "Нет подписки", "Без карты. Подключение — сразу после нажатия.",
         "🎁 3 дня бесплатно"},
        {"trial needs payment", inactive, TrialInfo{true, 3, true}, false, Tone::Normal,
         SubscriptionCardModel::Action::GetSub, "Нет подписки", "", "Оформить подписку"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture is needed because the subscription and trial replies must be in place
        // before boot() fetches them.
        HomeFixture fresh;
        fresh.account.subscriptionReply.value = *c.sub;
        if (c.trial) fresh.account.trialReply.value = *c.trial;
        fresh.boot();
        SubscriptionCardModel card;
        card.setState(&fresh.state);
        // The card is read right after setState, so the state it reads is the one boot() already
        // refreshed.
        EXPECT_EQ(card.endsSoon(), c.endsSoon);
        EXPECT_EQ(card.borderTone(), c.border);
        EXPECT_EQ(card.action(), c.button);
        EXPECT_EQ(card.title(), c.title);
        EXPECT_EQ(card.line(), c.line);
        EXPECT_EQ(card.actionText(), c.buttonText);
    }
}

// The share used picks the tone: 12.5 of 50 (25%) is normal, 85 of 100 is a warning, and 95 of 100
// or 10 of 10 is danger. A limit of 0, or an unset limit with the third field true, counts as
// unlimited. Russian uses a decimal comma and English a decimal point.
TEST_F(HomeControllerTest, TrafficColoursAndTextsByShareUsed) {
    struct Case {
        TrafficUsage usage;
        QString language;
        Tone tone;
        QString usageText, remainingText;
        bool unlimited;
    };
    const Case cases[] = {
        {{50.0, 12.5, false}, "ru", Tone::Normal, "12,5 / 50 ГБ", "Осталось 37,5 ГБ", false},
        {{50.0, 12.5, false}, "en", Tone::Normal, "12.5 / 50 GB", "37.5 GB left", false},
        {{100.0, 85.0, false}, "ru", Tone::Warning, "85 / 100 ГБ", "Осталось мало: 15 ГБ", false},
        {{100.0, 95.0, false}, "en", Tone::Danger, "95 / 100 GB", "Only 5 GB left", false},
        {{10.0, 10.0, false}, "ru", Tone::Danger, "10 / 10 ГБ", "Осталось мало: 0 ГБ", false},
        {{0.0, 3.0, false}, "ru", Tone::Normal, "3 / 0 ГБ", "Осталось 0 ГБ", true},
        {{std::nullopt, 3.0, true}, "ru", Tone::Normal, "3 / 0 ГБ", "Осталось 0 ГБ", true},
    };
    for (const Case &c : cases) {
        // The trace joins the expected usage text and the language, because the cases have no
        // names.
        SCOPED_TRACE((c.usageText + " " + c.language).toStdString());
        HomeFixture fresh;
        Subscription sub = HomeFixture::subscription();
        sub.traffic = c.usage;
        fresh.account.subscriptionReply.value = sub;
        fresh.boot(c.language);
        TrafficCardModel block;
        block.setState(&fresh.state);
        EXPECT_TRUE(block.shown());
        EXPECT_EQ(block.unlimited(), c.unlimited);
        EXPECT_EQ(block.tone(), c.tone);
        EXPECT_EQ(block.usageText(), c.usageText);
        EXPECT_EQ(block.remainingText(), c.remainingText);
    }
}

// A 429 failure yields the "updated recently" notice. A status-0 failure yields the connection
// notice. Each failed refresh emits exactly one notice.
TEST_F(HomeControllerTest, TrafficRefreshFailuresBecomeNotices) {
    app.boot();
    TrafficCardModel traffic;
    traffic.setState(&app.state);
    QSignalSpy notices(&traffic, &TrafficCardModel::notice);
    app.account.trafficReply.failure = failure(ApiException(429, QStringLiteral("slow down")));
    complete(traffic.runRefresh());
    app.account.trafficReply.failure = failure(ApiException(0, QStringLiteral("Сервер недоступен (refused)")));
    complete(traffic.runRefresh());
    ASSERT_EQ(notices.size(), 2);
    EXPECT_EQ(notices[0][0].toString(), QStringLiteral("Расход недавно обновлялся. Попробуйте ещё раз через минуту."));
    EXPECT_EQ(notices[1][0].toString(),
              QStringLiteral("Не удалось обновить расход. Проверьте соединение и попробуйте позже."));
}

// "Connected" is never left to be read as the whole machine when only the SOCKS port is served.
TEST_F(HomeControllerTest, TheModeLineSaysHowTheTunnelCarriesTraffic) {
    struct Case {
        ConnectionMode mode;
        const char *language;
        QString text;
        Tone tone;
    } cases[] = {
        {{}, "ru", "", Tone::Normal},
        {{TunnelMode::SystemWide, {}}, "ru", "Режим: вся система", Tone::Normal},
        {{TunnelMode::SystemWide, {}}, "en", "Mode: system-wide", Tone::Normal},
        {{TunnelMode::Socks, "127.0.0.1:10900"}, "ru", "Режим: только SOCKS, 127.0.0.1:10900", Tone::Warning},
        {{TunnelMode::Socks, "127.0.0.1:10900"}, "en", "Mode: SOCKS only, 127.0.0.1:10900", Tone::Warning},
    };
    app.boot();
    ConnectionHero home;
    home.setState(&app.state);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // The language is set before connecting, so the mode text is produced in that language.
        complete(app.state.setLanguage(QString::fromLatin1(c.language)));
        app.engine.connectionMode = c.mode;
        app.connect();
        EXPECT_EQ(home.modeText(), c.text);
        EXPECT_EQ(home.modeTone(), c.tone);
        // Toggling disconnects. The mode text must clear once the state reaches Disconnected.
        complete(app.state.toggle());
        ASSERT_TRUE(waitUntil([&] { return app.state.connection().vpnState() == VpnState::Disconnected; }));
        EXPECT_EQ(home.modeText(), "") << "no mode without a tunnel";
    }
}

// The system-wide mode is asserted only on Linux. The SOCKS fallback starts on, and switching it
// off reaches the stored preferences asynchronously.
TEST_F(HomeControllerTest, TheSocksFallbackSwitchKeepsThePreference) {
    app.boot();
#ifdef Q_OS_LINUX
    EXPECT_TRUE(home.hasSystemWideMode());
#endif
    EXPECT_TRUE(home.socksFallback());
    EXPECT_EQ(home.socksFallbackHint(),
              "AmneziaWG тогда работает только как SOCKS-прокси 127.0.0.1:10900; если выключить — не подключается");
    home.setDesktopSwitch(HomeController::DesktopSwitch::SocksFallback, false);
    // The preference is written asynchronously, so the test waits before reading the switch back.
    ASSERT_TRUE(waitUntil([&] { return !app.state.prefs().desktop.socksFallback; }));
    EXPECT_FALSE(home.socksFallback());
}

// Unset, the switch shows what a connect would do: on once velto-netd has answered.
TEST_F(HomeControllerTest, TheKillSwitchAndLocalNetworkSwitchesKeepThePreferences) {
    app.boot();
    struct Case {
        std::optional<bool> stored;
        bool daemon;
        bool shown;
    } cases[] = {{std::nullopt, true, true}, {std::nullopt, false, false}, {true, false, true}, {false, true, false}};
    QSignalSpy changed(&home, &HomeController::changed);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.stored.value_or(-1)) + (c.daemon ? " daemon" : ""));
        DesktopPrefs prefs = app.state.prefs().desktop;
        prefs.killSwitch = c.stored;
        complete(app.state.setDesktopPrefs(prefs));
        app.engine.killSwitchService = c.daemon;
        // Emitting the engine's signal makes the controller re-read the service state, since the
        // fake's flag alone raises nothing.
        emit app.engine.killSwitchChanged();
        EXPECT_EQ(home.killSwitch(), c.shown);
    }
    EXPECT_GE(changed.size(), 1);
    EXPECT_FALSE(home.allowLan());
    struct Flip {
        HomeController::DesktopSwitch which;
        bool value;
        std::optional<bool> killSwitch;
        bool allowLan;
    } flips[] = {{HomeController::DesktopSwitch::KillSwitch, true, true, false},
                 {HomeController::DesktopSwitch::AllowLan, true, true, true},
                 {HomeController::DesktopSwitch::KillSwitch, false, false, true},
                 {HomeController::DesktopSwitch::AllowLan, false, false, false}};
    // Each flip is seen in the in-memory preferences and in allowLan() at once. Only prefs.json is
    // waited for, as it is written later. Every flip stores a kill-switch value, so dereferencing
    // it is valid.
    for (const Flip &f : flips) {
        home.setDesktopSwitch(f.which, f.value);
        EXPECT_EQ(app.state.prefs().desktop.killSwitch, f.killSwitch);
        EXPECT_EQ(home.allowLan(), f.allowLan);
        EXPECT_TRUE(waitUntil([&] {
            const Json saved = Json::parse(app.folder.read("prefs.json"));
            return saved["allowLan"] == f.allowLan && saved["killSwitch"] == Json(*f.killSwitch);
        })) << app.folder.read("prefs.json");
    }
}

// The block is said only while it holds without a tunnel, and the hero's unblock lifts it.
TEST_F(HomeControllerTest, TheBlockIsSaidInItsStatesAndItsDisconnectLiftsIt) {
    // The engine's kill-switch hook reads the state's own kill-switch answer, so blocking follows
    // the stored and service-backed setting rather than a fixed value.
    app.engine.killSwitch = [this] { return app.state.killSwitch(); };
    app.boot();
    ConnectionHero hero;
    hero.setState(&app.state);
    Gate held;
    auto settle = [&](VpnState s) {
        ASSERT_TRUE(waitUntil([&] { return app.state.connection().vpnState() == s; })) << toString(s).toStdString();
    };
    struct Step {
        const char *what;
        std::function<void()> act;
        VpnState state;
        bool blocked;
    } steps[] = {
        {"nothing in", [] {}, VpnState::Disconnected, false},
        {"connected", [&] { app.connect(); }, VpnState::Connected, false},
        {"dropped", [&] { app.engine.drop(); }, VpnState::Disconnected, true},
        {"connecting again",
         [&] {
             app.engine.connectGate = &held;
             // With connectGate held, the toggle leaves the connection in Connecting until the
             // gate opens.
             hero.toggle();
         },
         VpnState::Connecting, true},
        {"failed",
         [&] {
             app.engine.failWith = QStringLiteral("handshake");
             // Opening the gate with failWith set ends the held attempt in Error, and the block
             // still holds.
             held.open();
         },
         VpnState::Error, true},
        {"unblocked", [&] { hero.unblock(); }, VpnState::Disconnected, false},
        {"switched off, dropped",
         [&] {
             // Clearing the gate and failure first lets the later connect complete, and storing
             // killSwitch false means the following drop does not block.
             app.engine.connectGate = nullptr;
             app.engine.failWith.clear();
             DesktopPrefs prefs = app.state.prefs().desktop;
             prefs.killSwitch = false;
             complete(app.state.setDesktopPrefs(prefs));
             app.connect();
             app.engine.drop();
         },
         VpnState::Disconnected, false},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        settle(step.state);
        EXPECT_EQ(hero.internetBlocked(), step.blocked);
        EXPECT_EQ(hero.blockedText(),
                  step.blocked ? QStringLiteral("Интернет заблокирован до подключения VPN") : QString());
    }
    EXPECT_EQ(app.engine.disconnectCalls, 1) << "the unblock is the user's disconnect";

    complete(app.state.setLanguage(QStringLiteral("en")));
    // Forcing the engine to block shows the English text once the language has changed.
    app.engine.setBlocking(true);
    EXPECT_EQ(hero.blockedText(), QStringLiteral("Internet is blocked until the VPN connects"));
}

// Disconnected shows the connect labels and no clock. Once connected, the clock is eight
// characters in HH:MM:SS form.
TEST_F(HomeControllerTest, StatusClockAndProbeLineWhileConnected) {
    app.boot();
    ConnectionHero home;
    home.setState(&app.state);
    EXPECT_EQ(home.statusText(), QStringLiteral("Отключено"));
    EXPECT_EQ(home.buttonLabel(), QStringLiteral("Подключить"));
    EXPECT_FALSE(home.showClock());

    // The second field, 143, appears as the latency in the probe line.
    app.checker.reply.value = CheckResult{2, 143};
    app.connect();
    EXPECT_EQ(home.statusText(), QStringLiteral("Подключено"));
    EXPECT_EQ(home.statusTone(), Tone::Success);
    EXPECT_EQ(home.buttonLabel(), QStringLiteral("Отключить"));
    EXPECT_TRUE(home.showClock());
    EXPECT_EQ(home.clockText().size(), 8);

    complete(app.state.checkConnection());
    EXPECT_EQ(home.probeText(), QStringLiteral("✅ Интернет через VPN идёт · 143 мс"));
    EXPECT_EQ(home.probeTone(), Tone::Normal);
    EXPECT_TRUE(home.showCheck());

    // With a zero first field and no latency, the probe line warns, the switch label names the
    // «Белые списки» location, and the check button hides.
    app.checker.reply.value = CheckResult{0, std::nullopt};
    complete(app.state.checkConnection());
    EXPECT_EQ(home.probeText(),
              QStringLiteral(
                  "⚠️ VPN подключён, но интернет не идёт — сеть режет этот "
                  "сервер"));
    EXPECT_EQ(home.probeTone(), Tone::Warning);
    EXPECT_EQ(home.switchLabel(), QStringLiteral("Переключить на «Белые списки»"));
    EXPECT_FALSE(home.showCheck());
}

// The fixture has three locations, with Auto current. Selection is refused while connected, so
// select(0) there leaves the location unchanged.
TEST_F(HomeControllerTest, LocationsChangeOnlyWhileDisconnected) {
    app.boot();
    LocationsModel rows;
    rows.setState(&app.state);
    ConnectionHero hero;
    hero.setState(&app.state);
    auto role = [&](int row, LocationsModel::Role r) { return rows.data(rows.index(row), r); };
    ASSERT_EQ(rows.rowCount(), 3);
    EXPECT_EQ(role(0, LocationsModel::FlagRole).toString(), QStringLiteral("de"));
    EXPECT_EQ(role(0, LocationsModel::TitleRole).toString(), QStringLiteral("Germany"));
    EXPECT_EQ(role(1, LocationsModel::KindRole).toString(), QStringLiteral("auto"));
    EXPECT_TRUE(role(1, LocationsModel::CurrentRole).toBool());
    EXPECT_TRUE(rows.selectable());

    app.connect();
    EXPECT_FALSE(rows.selectable());
    rows.select(0);
    EXPECT_EQ(app.state.connection().location()->name, QStringLiteral("⚡ Авто"));

    complete(app.state.toggle());
    ASSERT_TRUE(waitUntil([&] { return app.state.connection().vpnState() == VpnState::Disconnected; }));
    EXPECT_TRUE(rows.selectable());
    // A new current location changes two rows in place; the list is not rebuilt.
    QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&rows, &QAbstractItemModel::dataChanged);
    // Moving the current mark from row 1 to row 0 raises one dataChanged for each of the two rows
    // and no reset, and the hero follows the new location.
    rows.select(0);
    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(changes.size(), 2);
    EXPECT_TRUE(role(0, LocationsModel::CurrentRole).toBool());
    EXPECT_FALSE(role(1, LocationsModel::CurrentRole).toBool());
    EXPECT_EQ(hero.locationName(), QStringLiteral("Germany"));
    EXPECT_EQ(hero.locationFlag(), QStringLiteral("de"));
}

TEST_F(HomeControllerTest, SupportPageClearsTheBadgeWhenItOpensAndAgainWhenItCloses) {
    // Builds one open ticket whose last message is from an admin with the given id. A reply id
    // above the stored seen id lights the badge.
    auto reply = [](std::int64_t id) {
        Ticket ticket;
        ticket.id = 1;
        ticket.status = QStringLiteral("open");
        TicketMessage message;
        message.id = id;
        message.fromAdmin = true;
        ticket.lastMessage = message;
        return std::vector<Ticket>{ticket};
    };
    app.account.ticketsReply.value = reply(5);
    app.boot();
    ASSERT_TRUE(home.supportUnread());
    EXPECT_EQ(home.supportTooltip(), QStringLiteral("Новый ответ поддержки"));

    auto page = std::make_unique<SupportController>();
    // Opening the support page marks the reply as seen, and the badge clears.
    page->setContext(&app.context);
    ASSERT_TRUE(waitUntil([&] { return !home.supportUnread(); }));

    // A reply that arrives while the page shows is seen there too.
    app.account.ticketsReply.value = reply(9);
    // leave() runs before the page is destroyed. The reply with id 9, which arrived while the page
    // was open, becomes the stored seen id, and the badge stays off.
    page->leave();
    page.reset();
    ASSERT_TRUE(waitUntil([&] { return app.state.prefs().supportSeen == 9; }));
    EXPECT_FALSE(home.supportUnread());
}

} // namespace
} // namespace velto::testing
