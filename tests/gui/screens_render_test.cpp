// Each screen rendered under Xvfb with fixture state: its key texts are in the item tree.
#include "home_fixture.h"
#include "item_tree.h"
#include "l10n/strings.h"
#include "main.h"
#include "ui/home/home_controller.h"
#include "ui/navigator.h"

#include "complete.h"
#include "gate.h"

#include <QRegularExpression>

#include <QTest>

#include <gtest/gtest.h>

namespace velto::testing {
namespace {

class ScreensRenderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { registerQml(); }
    static Strings &strings() {
        static Strings s;
        return s;
    }

    void show(int width, const QString &language) {
        strings().setLanguage(language);
        view = createRootView(width, 800, strings());
        ASSERT_NE(view->rootObject(), nullptr);
        view->rootObject()->setProperty("context", QVariant::fromValue(&app.context));
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    QString t(const char *key, const QString &language) { return S::of(language).t(QString::fromLatin1(key)); }
    bool sees(const QString &text) { return waitForText(*view, text); }
    QStringList texts() { return visibleTexts(view->contentItem()); }
    HomeController *home() { return view->rootObject()->findChild<HomeController *>(); }

    HomeFixture app;
    std::unique_ptr<QQuickView> view;
};

TEST_F(ScreensRenderTest, LoginScreenFollowsTheLanguage) {
    for (const QString language : {QStringLiteral("ru"), QStringLiteral("en")}) {
        SCOPED_TRACE(language.toStdString());
        show(430, language);
        EXPECT_TRUE(sees(QStringLiteral("Velto VPN")));
        for (const char *key : {"tagline", "login_telegram", "reg_create", "login_email"})
            EXPECT_TRUE(sees(t(key, language))) << key << ": " << texts().join(" | ").toStdString();
        screenshot(*view, QStringLiteral("login-") + language);
    }
    // A language change reaches every binding at once.
    strings().setLanguage(QStringLiteral("ru"));
    EXPECT_TRUE(sees(t("login_telegram", QStringLiteral("ru"))));
}

TEST_F(ScreensRenderTest, HomeScreenShowsEachTabNarrowAndWide) {
    app.boot();
    struct Case {
        int width;
        bool rail;
    };
    for (const QString language : {QStringLiteral("ru"), QStringLiteral("en")}) {
        complete(app.state.setLanguage(language));
        for (const Case c : {Case{430, false}, Case{900, true}}) {
            SCOPED_TRACE((language + QStringLiteral(" ") + QString::number(c.width)).toStdString());
            show(c.width, language);
            ASSERT_TRUE(sees(t("nav_locations", language))) << texts().join(" | ").toStdString();
            EXPECT_EQ(shown(findItem(view->contentItem(), QStringLiteral("rail"))), c.rail);
            EXPECT_EQ(shown(findItem(view->contentItem(), QStringLiteral("bottomBar"))), !c.rail);
            const QString suffix = QStringLiteral("-") + language + (c.rail ? QStringLiteral("-wide") : QStringLiteral("-narrow"));

            EXPECT_TRUE(sees(t("disconnected", language)));
            EXPECT_TRUE(sees(QStringLiteral("Стандарт")));
            EXPECT_TRUE(sees(language == QStringLiteral("ru") ? QStringLiteral("12,5 / 50 ГБ") : QStringLiteral("12.5 / 50 GB")));
            EXPECT_TRUE(sees(QStringLiteral("⚡ Авто")));
            screenshot(*view, QStringLiteral("home-0-home") + suffix);

            home()->setSelectedTab(1);
            EXPECT_TRUE(sees(QStringLiteral("Germany")));
            EXPECT_TRUE(sees(QStringLiteral("Белые списки")));
            screenshot(*view, QStringLiteral("home-1-locations") + suffix);

            home()->setSelectedTab(2);
            EXPECT_TRUE(sees(t("autoconnect", language)));
            EXPECT_TRUE(sees(t("adblock_hint", language)));
            screenshot(*view, QStringLiteral("home-2-modes") + suffix);

            home()->setSelectedTab(3);
            EXPECT_TRUE(sees(t("invite", language)));
            EXPECT_TRUE(sees(t("account", language)));
            screenshot(*view, QStringLiteral("home-3-settings") + suffix);
        }
    }
}

TEST_F(ScreensRenderTest, ConnectedHomeShowsTheClockAndTheProbe) {
    app.prober.reply.value = ProbeResult{3, 87};
    app.boot();
    app.connect();
    show(430, QStringLiteral("ru"));
    EXPECT_TRUE(sees(QStringLiteral("Подключено")));
    EXPECT_TRUE(sees(QStringLiteral("✅ Интернет через VPN идёт · 87 мс")));
    EXPECT_TRUE(waitUntil([&] { return texts().filter(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"))).size() == 1; }))
        << texts().join(" | ").toStdString();
    screenshot(*view, QStringLiteral("home-connected-ru-narrow"));
}

TEST_F(ScreensRenderTest, NavigatorOpensPagesAboveHomeAndBack) {
    app.boot();
    show(430, QStringLiteral("ru"));
    auto *navigator = view->rootObject()->findChild<Navigator *>();
    ASSERT_NE(navigator, nullptr);
    ASSERT_TRUE(sees(t("nav_locations", QStringLiteral("ru"))));
    struct Case {
        Navigator::Page page;
        const char *title;
    };
    for (const Case c : {Case{Navigator::Page::Support, "support"}, Case{Navigator::Page::Account, "account"}}) {
        SCOPED_TRACE(c.title);
        navigator->open(c.page);
        const QString title = t(c.title, QStringLiteral("ru"));
        EXPECT_TRUE(waitUntil([&] { return texts().contains(title); })) << texts().join(" | ").toStdString();
        screenshot(*view, QStringLiteral("page-") + QString::fromLatin1(c.title) + QStringLiteral("-ru-narrow"));
        navigator->back();
        EXPECT_TRUE(waitUntil([&] { return !texts().contains(title); })) << texts().join(" | ").toStdString();
    }
}

} // namespace
} // namespace velto::testing
