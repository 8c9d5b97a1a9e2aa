/*
 * Checks how the referral page formats earnings and builds the share link, then drives the page's
 * controller over a HomeFixture whose fake account answers with a prepared ReferralInfo. The
 * static helpers earnings and shareUrl are called directly with a chosen language, or with none,
 * in which case Russian text comes out. The fixture routes copying into a list and fills the reply
 * before any page loads, so each test edits the reply first and only then calls open(). open()
 * hands the page its context, which starts the load, and waits for loading to end.
 */
#include "ui/referral/referral_controller.h"

#include "api/api_exception.h"
#include "complete.h"
#include "home_fixture.h"

#include <QSignalSpy>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace velto::testing {
namespace {

// Roubles are shown rounded to whole numbers: 150.6 gives "151 ₽" and 149.5 gives "150 ₽". Days
// are shown only when the roubles are exactly 0 and the days are above 0. So {0.4, 14} still shows
// "0 ₽" even though it rounds to nothing, and {0, -2} and {0, 0} show "0 ₽".
TEST(ReferralEarningsTest, DaysOnlyWhenNoRoublesWereEarned) {
    struct Case {
        double roubles;
        std::int64_t days;
        const char *shown;
    };
    const Case cases[] = {
        {0, 3, "3 дн."},       {150.6, 3, "151 ₽"}, {0, 0, "0 ₽"},       {0, 1, "1 дн."},
        {149.5, 0, "150 ₽"}, {0.4, 14, "0 ₽"},    {1000, 0, "1000 ₽"}, {0, -2, "0 ₽"},
    };
    for (const Case &c : cases) {
        ReferralInfo info;
        info.totalEarningsRubles = c.roubles;
        info.totalEarningsDays = c.days;
        EXPECT_EQ(ReferralController::earnings(info), QString::fromUtf8(c.shown)) << c.roubles << " " << c.days;
    }
}

TEST(ReferralEarningsTest, EnglishDaysAreNotRussian) {
    ReferralInfo info;
    info.totalEarningsDays = 3;
    // The days suffix follows the language passed in, and shareUrl's text does too.
    EXPECT_EQ(ReferralController::earnings(info, S::of(QStringLiteral("en"))), QStringLiteral("3 d"));
    EXPECT_EQ(ReferralController::earnings(info, S::of(QStringLiteral("ru"))), QStringLiteral("3 дн."));
    const QUrl url = ReferralController::shareUrl(QStringLiteral("t.me"), QStringLiteral("https://velto.test/r/A"),
                                                  S::of(QStringLiteral("en")));
    EXPECT_EQ(QUrlQuery(url).queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded),
              QStringLiteral("Velto VPN — works when others don't. 3 days free:"));
}

// The link travels as the "url" query item with every reserved character percent-encoded,
// including "/", ":", "?", "&", "=", "+" and "#", and a space as %20. Without this, "&x=1" in the
// second link would split off as a query item of its own, and "#d" would become a fragment. The
// text item is the fixed Russian invitation.
TEST(ReferralShareTest, TheLinkAndTheTextTravelAsQueryComponents) {
    const std::pair<const char *, const char *> cases[] = {
        {"https://velto.test/r/ABC", "https%3A%2F%2Fvelto.test%2Fr%2FABC"},
        {"https://t.me/bot?start=ref_A&x=1", "https%3A%2F%2Ft.me%2Fbot%3Fstart%3Dref_A%26x%3D1"},
        {"https://velto.test/r/a b+c#d", "https%3A%2F%2Fvelto.test%2Fr%2Fa%20b%2Bc%23d"},
    };
    for (const auto &[link, encoded] : cases) {
        const QUrl url = ReferralController::shareUrl(QStringLiteral("t.me"), QString::fromUtf8(link));
        EXPECT_EQ(url.toString(QUrl::FullyEncoded),
                  QStringLiteral("https://t.me/share/url?url=") + QLatin1String(encoded) +
                      QStringLiteral("&text=Velto%20VPN%20%E2%80%94%20%D1%80%D0%B0%D0%B1%D0%BE%D1%82%D0%B0%D0%B5%D1%82"
                                     "%2C%20%D0%BA%D0%BE%D0%B3%D0%B4%D0%B0%20%D0%B4%D1%80%D1%83%D0%B3%D0%B8%D0%B5%20"
                                     "%D0%BD%D0%B5%D1%82.%203%20%D0%B4%D0%BD%D1%8F%20%D0%B1%D0%B5%D1%81%D0%BF%D0%BB%D0"
                                     "%B0%D1%82%D0%BD%D0%BE%3A"));
        // Read back, each value is whole.
        const QUrlQuery query(url);
        // Decoding the query gives back the exact link, which shows that nothing was lost or added
        // by the encoding.
        EXPECT_EQ(query.queryItemValue(QStringLiteral("url"), QUrl::FullyDecoded), QString::fromUtf8(link));
        EXPECT_EQ(query.queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded),
                  QStringLiteral("Velto VPN — работает, когда другие нет. 3 дня бесплатно:"));
    }
}

class ReferralControllerTest : public ::testing::Test {
protected:
    // The copy hook is set in the constructor, before open() gives the page this context, so every
    // copy lands in `copied`.
    ReferralControllerTest() {
        app.context.setCopyText([this](const QString &text) { copied << text; });
        ReferralInfo info;
        info.link = QStringLiteral("https://velto.test/r/FRIEND");
        info.totalReferrals = 5;
        info.activeReferrals = 2;
        info.totalEarningsRubles = 149.5;
        info.commissionPercent = 10;
        // These figures feed the tests below: a commission of 10 appears in how(), and 149.5
        // roubles reads "150 ₽".
        app.account.referralReply.value = info;
    }
    void open() {
        page.setContext(&app.context);
        ASSERT_TRUE(waitUntil([&] { return !page.loading(); }));
    }

    HomeFixture app;
    QStringList copied;
    // The page is declared last, so it is destroyed before `copied` and `app`, which its context
    // and the copy hook point into.
    ReferralController page;
};

TEST_F(ReferralControllerTest, FiguresSharingAndCopying) {
    open();
    EXPECT_EQ(page.how(), QStringLiteral("Друг получает пробный период, а вы — 10 % с каждой его оплаты на баланс."));
    EXPECT_EQ(page.invited(), QStringLiteral("5"));
    EXPECT_EQ(page.active(), QStringLiteral("2"));
    EXPECT_EQ(page.earned(), QStringLiteral("150 ₽"));
    // The spy starts after open(), so it counts only notices raised by copy().
    QSignalSpy notices(&page, &PageController::notice);
    page.copy();
    EXPECT_EQ(copied, QStringList{QStringLiteral("https://velto.test/r/FRIEND")});
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0][0].toString(), QStringLiteral("Ссылка скопирована"));
    page.share();
    ASSERT_EQ(app.opened.size(), 1u);
    // share() opens the share URL on the host taken from the settings' tgShortHost.
    EXPECT_EQ(app.opened[0].host(), app.context.settings().tgShortHost);
    EXPECT_EQ(app.opened[0].path(), QStringLiteral("/share/url"));
}

TEST_F(ReferralControllerTest, AnEmptyLinkIsNeitherSharedNorCopied) {
    // The link is cleared before open() so the page loads an empty one. copy() and share() must
    // then copy nothing, open nothing and raise no notice.
    app.account.referralReply.value.link.clear();
    open();
    QSignalSpy notices(&page, &PageController::notice);
    page.copy();
    page.share();
    EXPECT_TRUE(copied.isEmpty());
    EXPECT_TRUE(app.opened.empty());
    EXPECT_EQ(notices.size(), 0);
}

TEST_F(ReferralControllerTest, AFailedLoadShowsTheFailure) {
    // An ApiException's message is shown unchanged as the page message.
    app.account.referralReply.failure = failure(ApiException(0, QStringLiteral("Сервер недоступен (timeout)")));
    open();
    EXPECT_EQ(page.message(), QStringLiteral("Сервер недоступен (timeout)"));
}

} // namespace
} // namespace velto::testing
