// Renewal and purchase as a user sees them: the sheet over home, the page above it.
#include "screen_fixture.h"

#include "api/api_exception.h"
#include "complete.h"
#include "gate.h"
#include "ui/purchase/purchase_controller.h"

#include <QPointer>
#include <QTest>

namespace velto::testing {
namespace {

// Checks, under the screen fixture, how renewal and purchase look to the user: the renewal offer
// opens as a sheet over home, and the purchase page is pushed above it. `showHome` boots the app
// on its first call and afterwards only switches the language, so the loops over language and
// width reuse one session. `settledSheet` waits for a named sheet to be open and at rest before a
// test measures or clicks it. `offerOneTariff` sets a single tariff with no quote, and `suffix`
// names screenshots "-wide" above 760 px. The tests cover a short balance turning into a top-up,
// an unreadable tariff list with retry, and a successful purchase closing the page.
class PurchaseScreenTest : public ScreenTest {
protected:
    void showHome(int width, const QString &language) {
        if (!app.state.loggedIn())
            app.boot(language);
        else
            complete(app.state.setLanguage(language));
        show(width, language);
        ASSERT_TRUE(sees(t("nav_locations", language)));
    }
    QObject *settledSheet(const char *name) {
        QObject *sheet = nullptr;
        // The last lookup is returned even if the wait timed out, so a caller receives null or an
        // unsettled sheet and asserts on it.
        waitUntil([&] {
            sheet = view->rootObject()->findChild<QObject *>(QString::fromLatin1(name));
            // An offset of 0 means the slide-in has finished, so the sheet's geometry and buttons
            // are final.
            return sheet && sheet->property("opened").toBool() && sheet->property("offset").toReal() == 0;
        });
        return sheet;
    }
    // "Базовый", 299 ₽ for 30 days, without a quote.
    void offerOneTariff() {
        Tariff basic;
        basic.id = 1;
        basic.name = QStringLiteral("Базовый");
        // One 30-day period at 29900 kopeks, with no further value.
        basic.periods = {{30, 29900, std::nullopt}};
        app.account.tariffsReply.value = {basic};
        app.account.quoteReply.value = std::nullopt;
    }
    static QString suffix(const QString &language, int width) {
        // The cut-off differs from the devices tests: here 900 counts as wide and 430 as narrow.
        return QStringLiteral("-") + language + (width > 760 ? QStringLiteral("-wide") : QStringLiteral("-narrow"));
    }
};

TEST_F(PurchaseScreenTest, TheRenewalOpensAsASheetOverHome) {
    // A 30-day option at 29900 and a 90-day option at 80700 with 10 percent, shown as "807 ₽" and
    // "−10 %".
    app.account.renewalOptionsReply.value = {{30, 29900, 0, std::nullopt, false}, {90, 80700, 10, 89700, true}};
    for (const QString language : {QStringLiteral("ru"), QStringLiteral("en")}) {
        for (const int width : {430, 900}) {
            SCOPED_TRACE(suffix(language, width).toStdString());
            showHome(width, language);
            navigator()->open(QStringLiteral("renewal"));
            QObject *sheet = settledSheet("renewalSheet");
            ASSERT_NE(sheet, nullptr);
            // Resting on the window's bottom edge, over home: no page was pushed.
            EXPECT_EQ(sheet->property("y").toReal() + sheet->property("height").toReal(), view->height());
            EXPECT_EQ(item(QStringLiteral("pages"))->property("depth").toInt(), 0);
            EXPECT_TRUE(sees(QStringLiteral("807 ₽")));
            EXPECT_TRUE(sees(QStringLiteral("−10 %")));
            EXPECT_TRUE(sees(t("renew_topup", language)));
            look(QStringLiteral("sheet-renewal") + suffix(language, width));
            // Escape must close the sheet and destroy its object, not just hide it.
            QTest::keyClick(view.get(), Qt::Key_Escape);
            EXPECT_TRUE(
                waitUntil([&] { return !view->rootObject()->findChild<QObject *>(QStringLiteral("renewalSheet")); }));
        }
    }
}

// A balance too short for the renewal: the sheet gives way to the top-up, made on that first ask.
TEST_F(PurchaseScreenTest, AShortBalanceTurnsTheRenewalIntoATopUpOverHome) {
    app.account.renewalOptionsReply.value = {{30, 29900, 0, std::nullopt, false}};
    // A 402 with code "insufficient_funds" and a missing amount of 12345 kopeks, which is 123.45
    // ₽.
    app.account.renewReply.failure =
        failure(ApiException(402, QStringLiteral("Недостаточно средств"), QStringLiteral("insufficient_funds"),
                             Json{{"missing_amount", 12345}}));
    PaymentMethod sbp;
    sbp.id = QStringLiteral("sbp");
    sbp.name = QStringLiteral("СБП");
    sbp.minAmountKopeks = 10000;
    app.account.paymentMethodsReply.value = {sbp};
    showHome(430, QStringLiteral("ru"));
    navigator()->open(QStringLiteral("renewal"));
    ASSERT_NE(settledSheet("renewalSheet"), nullptr);
    // The first pay attempt fails with the 402, and that failure alone opens the top-up sheet.
    click(item(QStringLiteral("renewPay")));
    QObject *topUp = settledSheet("topUpSheet");
    ASSERT_NE(topUp, nullptr);
    EXPECT_TRUE(waitUntil([&] { return !view->rootObject()->findChild<QObject *>(QStringLiteral("renewalSheet")); }));
    EXPECT_EQ(item(QStringLiteral("pages"))->property("depth").toInt(), 0);
    // The missing 123.45 ₽, rounded up to whole roubles, is in the amount.
    EXPECT_EQ(item(QStringLiteral("amount"))->property("text").toString().toStdString(), "124");
}

TEST_F(PurchaseScreenTest, WithoutRenewalOffersThePurchasePageOpens) {
    Tariff basic;
    basic.id = 1;
    basic.name = QStringLiteral("Базовый");
    basic.deviceLimit = 3;
    basic.trafficLimitLabel = QStringLiteral("Безлимит");
    // Three periods. The 90-day price of 80700 kopeks is also the quote's price, which the page
    // shows as "807 ₽".
    basic.periods = {{30, 29900, std::nullopt}, {90, 80700, 26900}, {365, 299000, 24917}};
    Tariff family = basic;
    family.id = 2;
    family.name = QStringLiteral("Семейный");
    family.highlighted = true;
    family.description = QStringLiteral("Для всей семьи");
    TariffQuote quote;
    quote.priceKopeks = 80700;
    quote.deviceLimit = 3;
    quote.devicesSelectable = true;
    quote.deviceMin = 1;
    quote.deviceMax = 10;
    quote.wlEnabled = true;
    quote.wlMaxExtraGb = 50;
    quote.wlBaseGb = 10;
    app.account.tariffsReply.value = {basic, family};
    app.account.quoteReply.value = quote;
    for (const QString language : {QStringLiteral("ru"), QStringLiteral("en")}) {
        for (const int width : {430, 900}) {
            SCOPED_TRACE(suffix(language, width).toStdString());
            showHome(width, language);
            // With no renewal options set, opening "renewal" shows the purchase page instead of
            // the sheet.
            navigator()->open(QStringLiteral("renewal"));
            ASSERT_TRUE(sees(t("buy_title", language))) << texts().join(" | ").toStdString();
            ASSERT_TRUE(sees(QStringLiteral("Семейный")));
            EXPECT_TRUE(sees(QStringLiteral("807 ₽")));
            EXPECT_TRUE(sees(t("pkg_devices", language)));
            EXPECT_TRUE(sees(t("buy_topup", language)));
            // The service's traffic label, and the whitelist's gigabytes, in the page's language.
            const QString shown = texts().join(QStringLiteral(" | "));
            // Device count and traffic label join with " · ". In English the service's Russian
            // traffic label is replaced and the Russian gigabyte unit must not appear.
            EXPECT_TRUE(shown.contains(language == QStringLiteral("en") ? QStringLiteral("3 devices · Unlimited")
                                                                        : QStringLiteral("3 устр. · Безлимит")))
                << shown.toStdString();
            if (language == QStringLiteral("en")) {
                EXPECT_FALSE(shown.contains(QStringLiteral("ГБ"))) << shown.toStdString();
                EXPECT_FALSE(shown.contains(QStringLiteral("Безлимит"))) << shown.toStdString();
            }
            look(QStringLiteral("page-purchase") + suffix(language, width));
        }
    }
}

TEST_F(PurchaseScreenTest, APurchasePageThatCouldNotReadTheTariffsAsksAgain) {
    offerOneTariff();
    for (const QString language : {QStringLiteral("ru"), QStringLiteral("en")}) {
        for (const int width : {430, 900}) {
            SCOPED_TRACE(suffix(language, width).toStdString());
            showHome(width, language);
            // The failure is set after home is shown, so it applies only to the page's own tariff
            // request.
            app.account.tariffsReply.failure = failure(FormatError("type must be array, but is object"));
            navigator()->open(QStringLiteral("purchase"));
            ASSERT_TRUE(sees(t("load_failed", language)));
            look(QStringLiteral("page-purchase-failed") + suffix(language, width));
            // Clearing the failure before clicking retry lets the second request succeed and list
            // "Базовый".
            app.account.tariffsReply.failure = nullptr;
            click(item(QStringLiteral("loadRetry")));
            EXPECT_TRUE(sees(QStringLiteral("Базовый")));
        }
    }
}

TEST_F(PurchaseScreenTest, ThePurchaseConfirmationShowsAboveHomeOnceThePageHasGone) {
    offerOneTariff();
    // Balance for this test; `buy_ok` appearing afterwards shows the purchase went through.
    app.account.meReply.value.balance = 500;
    for (const QString language : {QStringLiteral("ru"), QStringLiteral("en")}) {
        SCOPED_TRACE(language.toStdString());
        showHome(430, language);
        navigator()->open(QStringLiteral("purchase"));
        ASSERT_TRUE(sees(t("buy_pay", language)));
        // `QPointer` becomes null when the controller is destroyed, which proves the page is gone
        // and not only hidden.
        const QPointer<QObject> purchase = view->rootObject()->findChild<PurchaseController *>();
        ASSERT_FALSE(purchase.isNull());
        click(item(QStringLiteral("buy")));
        // Bought: the page closes and is gone, and home says so.
        ASSERT_TRUE(waitUntil([&] { return purchase.isNull(); }));
        EXPECT_EQ(item(QStringLiteral("pages"))->property("depth").toInt(), 0);
        EXPECT_TRUE(sees(t("buy_ok", language))) << texts().join(" | ").toStdString();
        // Only one width is used, so the screenshot name carries no width suffix.
        look(QStringLiteral("home-bought-") + language);
    }
}

} // namespace
} // namespace velto::testing
