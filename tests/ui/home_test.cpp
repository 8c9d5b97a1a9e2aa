#include "screens/home_controller.h"

#include "api/api_exception.h"
#include "complete.h"
#include "home_fixture.h"
#include "theme/theme.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace velto::testing {
namespace {

const Palette kPalette;

class HomeControllerTest : public ::testing::Test {
protected:
    HomeControllerTest() { home.setContext(&app.context); }

    HomeFixture app;
    HomeController home;
};

TEST_F(HomeControllerTest, RailFrom760PixelsAndTabsWithinRange) {
    EXPECT_FALSE(home.isWide(759));
    EXPECT_TRUE(home.isWide(760));
    home.setSelectedTab(2);
    home.setSelectedTab(4);
    home.setSelectedTab(-1);
    EXPECT_EQ(home.selectedTab(), 2);
}

TEST_F(HomeControllerTest, ClockCountsHoursPastADay) {
    EXPECT_EQ(HomeController::clockText(0), QStringLiteral("00:00:00"));
    EXPECT_EQ(HomeController::clockText(3723), QStringLiteral("01:02:03"));
    EXPECT_EQ(HomeController::clockText(27 * 3600 + 5 * 60 + 9), QStringLiteral("27:05:09"));
}

TEST_F(HomeControllerTest, SubscriptionCardByDaysLeftFreezeAndTrial) {
    struct Case {
        const char *name;
        std::optional<Subscription> sub;
        std::optional<TrialInfo> trial;
        bool endsSoon;
        QColor border;
        HomeController::SubButton button;
        QString title, line, buttonText;
    };
    Subscription frozen = HomeFixture::subscription(1);
    frozen.frozenUntil = QDateTime(QDate(2099, 3, 7), QTime(18, 5));
    Subscription inactive = HomeFixture::subscription();
    inactive.isActive = false;
    inactive.hasSubscription = false;
    inactive.subscriptionUrl.reset();
    const Case cases[] = {
        {"three days left", HomeFixture::subscription(3), std::nullopt, true, kPalette.warning,
         HomeController::SubButton::RenewFilled, "Стандарт", "Осталось: 3", "Продлить"},
        {"four days left", HomeFixture::subscription(4), std::nullopt, false, kPalette.outline,
         HomeController::SubButton::RenewTonal, "Стандарт", "Осталось: 4", "Продлить"},
        {"frozen", frozen, std::nullopt, false, kPalette.outline, HomeController::SubButton::RenewTonal, "Стандарт",
         "Заморожена до 07.03 18:05 — VPN выключен", "Продлить"},
        {"free trial offered", inactive, TrialInfo{true, 3, false}, false, kPalette.outline,
         HomeController::SubButton::Trial, "Нет подписки", "Без карты. Подключение — сразу после нажатия.",
         "🎁 3 дня бесплатно"},
        {"trial needs payment", inactive, TrialInfo{true, 3, true}, false, kPalette.outline,
         HomeController::SubButton::GetSub, "Нет подписки", "", "Оформить подписку"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HomeFixture fresh;
        fresh.account.subscriptionReply.value = *c.sub;
        if (c.trial) fresh.account.trialReply.value = *c.trial;
        fresh.boot();
        HomeController card;
        card.setContext(&fresh.context);
        EXPECT_EQ(card.endsSoon(), c.endsSoon);
        EXPECT_EQ(card.subBorder(), c.border);
        EXPECT_EQ(card.subButton(), c.button);
        EXPECT_EQ(card.subTitle(), c.title);
        EXPECT_EQ(card.subLine(), c.line);
        EXPECT_EQ(card.subButtonText(), c.buttonText);
    }
}

TEST_F(HomeControllerTest, TrafficColoursAndTextsByShareUsed) {
    struct Case {
        TrafficUsage usage;
        QString language;
        QColor colour;
        QString usageText, remainingText;
        bool unlimited;
    };
    const Case cases[] = {
        {{50.0, 12.5, false}, "ru", kPalette.primary, "12,5 / 50 ГБ", "Осталось 37,5 ГБ", false},
        {{50.0, 12.5, false}, "en", kPalette.primary, "12.5 / 50 GB", "37.5 GB left", false},
        {{100.0, 85.0, false}, "ru", kPalette.warning, "85 / 100 ГБ", "Осталось мало: 15 ГБ", false},
        {{100.0, 95.0, false}, "en", kPalette.danger, "95 / 100 GB", "Only 5 GB left", false},
        {{10.0, 10.0, false}, "ru", kPalette.danger, "10 / 10 ГБ", "Осталось мало: 0 ГБ", false},
        {{0.0, 3.0, false}, "ru", kPalette.primary, "3 / 0 ГБ", "Осталось 0 ГБ", true},
        {{std::nullopt, 3.0, true}, "ru", kPalette.primary, "3 / 0 ГБ", "Осталось 0 ГБ", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.usageText + " " + c.language).toStdString());
        HomeFixture fresh;
        Subscription sub = HomeFixture::subscription();
        sub.traffic = c.usage;
        fresh.account.subscriptionReply.value = sub;
        fresh.boot(c.language);
        HomeController block;
        block.setContext(&fresh.context);
        EXPECT_TRUE(block.showTraffic());
        EXPECT_EQ(block.trafficUnlimited(), c.unlimited);
        EXPECT_EQ(block.trafficColor(), c.colour);
        EXPECT_EQ(block.usageText(), c.usageText);
        EXPECT_EQ(block.remainingText(), c.remainingText);
    }
}

TEST_F(HomeControllerTest, TrafficRefreshFailuresBecomeNotices) {
    app.boot();
    QSignalSpy notices(&home, &HomeController::notice);
    app.account.trafficReply.failure = failure(ApiException(429, QStringLiteral("slow down")));
    complete(home.runRefreshTraffic());
    app.account.trafficReply.failure = failure(ApiException(0, QStringLiteral("Сервер недоступен (refused)")));
    complete(home.runRefreshTraffic());
    ASSERT_EQ(notices.size(), 2);
    EXPECT_EQ(notices[0][0].toString(), QStringLiteral("Расход недавно обновлялся. Попробуйте ещё раз через минуту."));
    EXPECT_EQ(notices[1][0].toString(),
              QStringLiteral("Не удалось обновить расход. Проверьте соединение и попробуйте позже."));
}

TEST_F(HomeControllerTest, StatusClockAndProbeLineWhileConnected) {
    app.boot();
    EXPECT_EQ(home.statusText(), QStringLiteral("Отключено"));
    EXPECT_EQ(home.buttonLabel(), QStringLiteral("Подключить"));
    EXPECT_FALSE(home.showClock());

    app.prober.reply.value = ProbeResult{2, 143};
    app.connect();
    EXPECT_EQ(home.statusText(), QStringLiteral("Подключено"));
    EXPECT_EQ(home.statusColor(), kPalette.success);
    EXPECT_EQ(home.buttonLabel(), QStringLiteral("Отключить"));
    EXPECT_TRUE(home.showClock());
    EXPECT_EQ(home.clockText().size(), 8);

    complete(app.state.checkConnection());
    EXPECT_EQ(home.probeText(), QStringLiteral("✅ Интернет через VPN идёт · 143 мс"));
    EXPECT_EQ(home.probeColor(), kPalette.secondaryText);
    EXPECT_TRUE(home.showCheck());

    app.prober.reply.value = ProbeResult{0, std::nullopt};
    complete(app.state.checkConnection());
    EXPECT_EQ(home.probeText(), QStringLiteral("⚠️ VPN подключён, но интернет не идёт — сеть режет этот сервер"));
    EXPECT_EQ(home.probeColor(), kPalette.warning);
    EXPECT_EQ(home.switchLabel(), QStringLiteral("Переключить на «Белые списки»"));
    EXPECT_FALSE(home.showCheck());
}

TEST_F(HomeControllerTest, LocationsChangeOnlyWhileDisconnected) {
    app.boot();
    const QVariantList rows = home.locations();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].toMap()[QStringLiteral("flag")].toString(), QStringLiteral("de"));
    EXPECT_EQ(rows[0].toMap()[QStringLiteral("title")].toString(), QStringLiteral("Germany"));
    EXPECT_EQ(rows[1].toMap()[QStringLiteral("kind")].toString(), QStringLiteral("auto"));
    EXPECT_TRUE(rows[1].toMap()[QStringLiteral("current")].toBool());
    EXPECT_TRUE(home.locationsEnabled());

    app.connect();
    EXPECT_FALSE(home.locationsEnabled());
    home.selectLocation(0);
    EXPECT_EQ(app.state.location()->name, QStringLiteral("⚡ Авто"));

    complete(app.state.toggle());
    ASSERT_TRUE(waitUntil([&] { return app.state.vpnState() == VpnState::Disconnected; }));
    EXPECT_TRUE(home.locationsEnabled());
    home.selectLocation(0);
    EXPECT_EQ(home.locationName(), QStringLiteral("Germany"));
    EXPECT_EQ(home.locationFlag(), QStringLiteral("de"));
}

} // namespace
} // namespace velto::testing
