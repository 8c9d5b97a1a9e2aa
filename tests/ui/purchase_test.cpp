// The purchase page's and the renewal sheet's controllers over a fake account service.
#include "ui/purchase/period_label.h"
#include "ui/purchase/purchase_controller.h"
#include "ui/purchase/renewal_controller.h"

#include "api/api_exception.h"
#include "gate.h"
#include "home_fixture.h"

#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace velto::testing {
namespace {

QString ru(const char *key) { return S::of(QStringLiteral("ru")).t(QString::fromLatin1(key)); }

// Multiples of 365 days become years, multiples of 30 become months, and anything else stays in
// days; 360 is 12 months and not a year. Russian takes the singular for 1 and 21, the few-form for
// 2–4 and 22, and the many-form for 5–20 and 11–14. English is singular only for 1.
TEST(PeriodLabel, YearsFirstThenMonthsThenDaysEachInItsLanguagesPlural) {
    struct Case {
        std::int64_t days;
        QString ru, en;
    };
    const Case cases[] = {
        {30, QStringLiteral("1 месяц"), QStringLiteral("1 month")},
        {60, QStringLiteral("2 месяца"), QStringLiteral("2 months")},
        {90, QStringLiteral("3 месяца"), QStringLiteral("3 months")},
        {150, QStringLiteral("5 месяцев"), QStringLiteral("5 months")},
        {180, QStringLiteral("6 месяцев"), QStringLiteral("6 months")},
        {360, QStringLiteral("12 месяцев"), QStringLiteral("12 months")},
        {630, QStringLiteral("21 месяц"), QStringLiteral("21 months")},
        {660, QStringLiteral("22 месяца"), QStringLiteral("22 months")},
        {330, QStringLiteral("11 месяцев"), QStringLiteral("11 months")},
        {365, QStringLiteral("1 год"), QStringLiteral("1 year")},
        {730, QStringLiteral("2 года"), QStringLiteral("2 years")},
        {45, QStringLiteral("45 дней"), QStringLiteral("45 days")},
        {1825, QStringLiteral("5 лет"), QStringLiteral("5 years")},
        {7665, QStringLiteral("21 год"), QStringLiteral("21 years")},
        {1, QStringLiteral("1 день"), QStringLiteral("1 day")},
        {31, QStringLiteral("31 день"), QStringLiteral("31 days")},
        {7, QStringLiteral("7 дней"), QStringLiteral("7 days")},
        {3, QStringLiteral("3 дня"), QStringLiteral("3 days")},
        {14, QStringLiteral("14 дней"), QStringLiteral("14 days")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(periodLabel(S::of(QStringLiteral("ru")), c.days), c.ru) << c.days;
        EXPECT_EQ(periodLabel(S::of(QStringLiteral("en")), c.days), c.en) << c.days;
    }
}

// Every tariff made here has 3 devices and "100 ГБ", so its subtitle reads "3 устр. · 100 ГБ" in
// Russian.
Tariff tariff(std::int64_t id, bool highlighted, std::vector<TariffPeriod> periods) {
    Tariff t;
    t.id = id;
    t.name = QStringLiteral("Тариф %1").arg(id);
    t.highlighted = highlighted;
    t.deviceLimit = 3;
    t.trafficLimitLabel = QStringLiteral("100 ГБ");
    t.periods = std::move(periods);
    return t;
}

// Bounds for every quote made here: 1 to 5 devices, and whitelist steps of 10 GB up to 20 GB extra
// over a 5 GB base. wl is the chosen package in GB, and the page shows base plus package as the
// total.
TariffQuote quote(std::int64_t price, std::int64_t devices, std::int64_t wl = 0) {
    TariffQuote q;
    q.priceKopeks = price;
    q.deviceLimit = devices;
    q.devicesSelectable = true;
    q.deviceMin = 1;
    q.deviceMax = 5;
    q.wlEnabled = true;
    q.wlStepGb = 10;
    q.wlMaxExtraGb = 20;
    q.wlBaseGb = 5;
    q.wlPackageGb = wl;
    return q;
}

class PurchaseTest : public ::testing::Test {
protected:
    void open() {
        app.boot();
        page.setContext(&app.context);
        // Waits for either Ready or Failed, so each test checks the phase it expects itself.
        ASSERT_TRUE(waitUntil([&] { return page.phase() != PurchaseController::Phase::Loading; }));
    }
    HomeFixture app;
    PurchaseController page;
};

TEST_F(PurchaseTest, TheHighlightedTariffOrElseTheFirstIsChosenWithItsFirstPeriod) {
    for (const bool anyHighlighted : {true, false}) {
        SCOPED_TRACE(anyHighlighted);
        // A new fixture and controller per pass, so the first pass leaves nothing behind for the
        // second.
        HomeFixture fresh;
        fresh.account.tariffsReply.value = {tariff(1, false, {{30, 19900, std::nullopt}}),
                                            tariff(2, anyHighlighted, {{90, 49900, 16650}, {30, 19900, std::nullopt}})};
        // No quote comes back, so the page falls back on the period's own prices.
        fresh.account.quoteReply.value = std::nullopt;
        fresh.boot();
        PurchaseController controller;
        controller.setContext(&fresh.context);
        ASSERT_TRUE(waitUntil([&] { return controller.phase() == PurchaseController::Phase::Ready; }));
        // With tariff 2 highlighted it is chosen (index 1); with no highlight the first tariff
        // (index 0) is. For the monthly text, 16 650 kopeks is 166.50 ₽, shown as 167 ₽.
        const int chosen = anyHighlighted ? 1 : 0;
        EXPECT_TRUE(controller.tariffs()[chosen].toMap()[QStringLiteral("selected")].toBool());
        EXPECT_TRUE(controller.periods()[0].toMap()[QStringLiteral("selected")].toBool());
        EXPECT_EQ(controller.tariffs()[0].toMap()[QStringLiteral("subtitle")].toString(),
                  QStringLiteral("3 устр. · 100 ГБ"));
        // 90 days shows the monthly price, halves rounded away from zero; 30 days shows none.
        EXPECT_EQ(controller.monthlyText(), anyHighlighted ? QStringLiteral("167 ₽ ") + ru("per_month") : QString());
        // One quote is still asked for, even though the answer carries no quote.
        EXPECT_TRUE(waitUntil([&] { return fresh.account.count(QStringLiteral("tariffQuote")) == 1; }));
        // No quote: the period's own price and no steppers.
        EXPECT_FALSE(controller.devicesShown());
        // The chosen period's price: 49 900 kopeks is "499 ₽" and 19 900 is "199 ₽".
        EXPECT_EQ(controller.priceText(), anyHighlighted ? QStringLiteral("499 ₽") : QStringLiteral("199 ₽"));
    }
}

TEST_F(PurchaseTest, OnlyTheNewestQuoteCountsHoweverLateTheOlderArrives) {
    app.account.tariffsReply.value = {tariff(1, true, {{30, 19900, std::nullopt}})};
    app.account.quoteReply.value = quote(19900, 2);
    open();
    ASSERT_TRUE(waitUntil([&] { return page.devicesShown(); }));
    // The device count comes from the quote, not from the tariff's limit of 3.
    EXPECT_EQ(page.devices(), 2);

    // Two quick steps: the first answer is held and arrives after the second.
    Gate first;
    // The reply for the first step waits on this gate until the test opens it.
    app.account.quoteReply = {quote(29900, 3), nullptr, &first};
    // One more device and no whitelist change.
    page.step(1, 0);
    app.account.quoteReply = {quote(39900, 4), nullptr, nullptr};
    page.step(1, 0);
    // The second, unheld answer is shown first.
    ASSERT_TRUE(waitUntil([&] { return page.priceText() == QStringLiteral("399 ₽"); }));
    QStringList shown;
    // Records every price shown from here on, to prove the late 299 ₽ answer never reaches the
    // view.
    QObject::connect(&page, &PurchaseController::choiceChanged, &page, [&] { shown << page.priceText(); });
    first.open();
    // A later question, answered after the late one had its turn: the late one never showed.
    app.account.quoteReply = {quote(49900, 5), nullptr, nullptr};
    page.step(1, 0);
    ASSERT_TRUE(waitUntil([&] { return page.priceText() == QStringLiteral("499 ₽"); }));
    // If the late answer had shown even briefly, "299 ₽" would be in the list.
    EXPECT_FALSE(shown.contains(QStringLiteral("299 ₽"))) << shown.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(page.devices(), 5);
    // Four requests: the first load plus three steps, the held one included.
    EXPECT_EQ(app.account.count(QStringLiteral("tariffQuote")), 4);
}

TEST_F(PurchaseTest, StepsStayWithinTheQuotesBounds) {
    app.account.tariffsReply.value = {tariff(1, true, {{30, 19900, std::nullopt}})};
    app.account.quoteReply.value = quote(19900, 1, 0);
    open();
    // The first quote has 1 device and a 0 GB package: the device minus is off at the minimum, and
    // the whitelist plus is still open.
    ASSERT_TRUE(waitUntil([&] { return page.whitelistShown(); }));
    EXPECT_FALSE(page.whitelistDown());
    EXPECT_TRUE(page.whitelistUp());
    EXPECT_FALSE(page.devicesDown());
    EXPECT_EQ(page.whitelistText(), QStringLiteral("5 ГБ ") + ru("pkg_wl_total"));

    // The service echoes whatever it is asked within bounds; at the top the plus is disabled.
    app.account.quoteReply.value = quote(19900, 5, 20);
    // One more device and one more whitelist step. The fake answers with 5 devices and 20 GB
    // whatever is asked.
    page.step(1, 1);
    ASSERT_TRUE(waitUntil([&] { return page.devices() == 5; }));
    // 5 is the quote's maximum for devices and 20 the maximum extra whitelist, so both plus
    // buttons turn off.
    EXPECT_FALSE(page.devicesUp());
    EXPECT_FALSE(page.whitelistUp());
    // 5 GB base plus the 20 GB package gives 25 GB.
    EXPECT_EQ(page.whitelistText(), QStringLiteral("25 ГБ ") + ru("pkg_wl_total"));
    // Past the top: the request stays at the bounds.
    const int asked = app.account.count(QStringLiteral("tariffQuote"));
    page.step(1, 1);
    ASSERT_TRUE(waitUntil([&] { return app.account.count(QStringLiteral("tariffQuote")) == asked + 1; }));
    // Tariff 1, 30 days, 5 devices, 20 GB: the asked step is clamped to the quote's maxima.
    EXPECT_EQ(app.account.calls.filter(QStringLiteral("tariffQuote")).last(), QStringLiteral("tariffQuote 1 30 5 20"));
}

TEST_F(PurchaseTest, AQuoteWhoseLeastIsAboveItsMostOffersNoStep) {
    // Contradictory bounds: a device minimum above its maximum, and a negative whitelist maximum
    // below the current 10 GB package.
    TariffQuote odd = quote(19900, 2);
    odd.deviceMin = 5;
    odd.deviceMax = 3;
    odd.wlMaxExtraGb = -10;
    odd.wlPackageGb = 10;
    app.account.tariffsReply.value = {tariff(1, true, {{30, 19900, std::nullopt}})};
    app.account.quoteReply.value = odd;
    open();
    ASSERT_TRUE(waitUntil([&] { return page.devicesShown(); }));
    EXPECT_FALSE(page.devicesUp());
    EXPECT_FALSE(page.devicesDown());
    EXPECT_FALSE(page.whitelistUp());
    EXPECT_FALSE(page.whitelistDown());
    // Asked anyway (a stale page, a script): the counts stay as the service gave them.
    for (const auto &[devices, whitelist] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, -1}, std::pair{0, 1}}) {
        const int asked = app.account.count(QStringLiteral("tariffQuote"));
        page.step(devices, whitelist);
        ASSERT_TRUE(waitUntil([&] { return app.account.count(QStringLiteral("tariffQuote")) == asked + 1; }));
        EXPECT_EQ(app.account.calls.filter(QStringLiteral("tariffQuote")).last(),
                  QStringLiteral("tariffQuote 1 30 2 10"));
    }
}

TEST_F(PurchaseTest, ButtonLabelComparesTheBalanceInKopeks) {
    // 200.40 ₽ is 20 040 kopeks, at least the 19 950 price, so the button offers to pay. Price and
    // balance both display as 200 ₽.
    app.account.meReply.value.balance = 200.40;
    app.account.tariffsReply.value = {tariff(1, true, {{30, 19950, std::nullopt}})};
    app.account.quoteReply.value = std::nullopt;
    open();
    EXPECT_EQ(page.priceText(), QStringLiteral("200 ₽"));
    EXPECT_EQ(page.balanceText(), ru("balance") + QStringLiteral(": 200 ₽"));
    EXPECT_EQ(page.buttonText(), ru("buy_pay"));
}

TEST_F(PurchaseTest, PurchaseOutcomes) {
    struct Case {
        const char *name;
        std::optional<ApiException> refusal;
        bool purchased;
        std::optional<std::int64_t> topUp;
        QString warning;
    };
    // A 402 with insufficient_funds and a missing_amount asks for a top-up of that amount with no
    // warning. Without the amount, it shows the message as a warning. Any other refusal also shows
    // its message.
    const Case cases[] = {
        {"bought", std::nullopt, true, std::nullopt, {}},
        {"short",
         ApiException(402, QStringLiteral("Недостаточно средств"), QStringLiteral("insufficient_funds"),
                      Json{{"missing_amount", 12345}}),
         false,
         12345,
         {}},
        {"short without an amount",
         ApiException(402, QStringLiteral("Недостаточно средств"), QStringLiteral("insufficient_funds")), false,
         std::nullopt, QStringLiteral("Недостаточно средств")},
        {"refused", ApiException(400, QStringLiteral("Тариф недоступен")), false, std::nullopt,
         QStringLiteral("Тариф недоступен")},
    };
    app.account.tariffsReply.value = {tariff(1, true, {{30, 19900, std::nullopt}})};
    app.account.quoteReply.value = std::nullopt;
    open();
    QStringList checkouts;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Reset per case, so a failure set in one case doesn't carry into the next.
        app.account.purchaseReply = {};
        if (c.refusal) app.account.purchaseReply.failure = failure(*c.refusal);
        QSignalSpy purchased(&page, &PurchaseController::purchased), topUp(&page, &PurchaseController::topUpNeeded);
        page.buy();
        ASSERT_TRUE(waitUntil([&] { return !page.busy(); }));
        // Each buy makes exactly one purchase call, whatever its outcome.
        EXPECT_EQ(app.account.count(QStringLiteral("purchaseTariff")), checkouts.size() + 1);
        // The recorded call line includes the checkout id used for that attempt.
        checkouts << app.account.calls.filter(QStringLiteral("purchaseTariff")).last();
        EXPECT_EQ(purchased.size(), c.purchased ? 1 : 0);
        ASSERT_EQ(topUp.size(), c.topUp ? 1 : 0);
        if (c.topUp) {
            EXPECT_EQ(topUp[0][0].toLongLong(), *c.topUp);
            EXPECT_EQ(topUp[0][1].toString(), ru("buy_after_topup"));
        }
        EXPECT_EQ(page.message(), c.warning);
    }
    // Repeated ids collapse here, so four left means no two attempts shared one.
    checkouts.removeDuplicates();
    EXPECT_EQ(checkouts.size(), 4); // every attempt has its own checkout id
}

// The service's traffic labels and our own words in English; a failure of the client's own too.
TEST_F(PurchaseTest, TheEnglishPageShowsNoRussianOfOurs) {
    Tariff basic = tariff(1, true, {{30, 19900, std::nullopt}});
    basic.name = QStringLiteral("Basic");
    Tariff unlimited = tariff(2, false, {{30, 49900, std::nullopt}});
    unlimited.name = QStringLiteral("Unlimited");
    // A Russian label from the service, which the English page must show in English.
    unlimited.trafficLimitLabel = QStringLiteral("Безлимит");
    app.account.tariffsReply.value = {basic, unlimited};
    app.account.quoteReply.value = quote(19900, 1, 0);
    app.boot(QStringLiteral("en"));
    page.setContext(&app.context);
    ASSERT_TRUE(waitUntil([&] { return page.whitelistShown(); }));
    // Any character in the Cyrillic block, U+0400 to U+04FF.
    static const QRegularExpression cyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
    QStringList shown;
    for (const QVariant &row : page.tariffs()) shown << row.toMap()[QStringLiteral("subtitle")].toString();
    EXPECT_EQ(shown, QStringList({QStringLiteral("3 devices · 100 GB"), QStringLiteral("3 devices · Unlimited")}));
    EXPECT_EQ(page.whitelistText(), QStringLiteral("5 GB in total"));

    app.account.purchaseReply.failure =
        failure(ApiException(0, Failure(FailureCode::ServiceUnreachable, Failure(FailureCode::NetworkTimeout))));
    page.buy();
    ASSERT_TRUE(waitUntil([&] { return !page.busy(); }));
    EXPECT_EQ(page.message(), QStringLiteral("Server unreachable (timed out)"));
    shown << page.whitelistText() << page.message() << page.priceText() << page.buttonText() << page.monthlyText();
    for (const QVariant &row : page.periods()) shown << row.toMap()[QStringLiteral("label")].toString();
    // Every subtitle, the error, the prices, the button and the period labels must be free of
    // Cyrillic.
    for (const QString &text : shown) EXPECT_FALSE(text.contains(cyrillic)) << text.toStdString();
}

TEST_F(PurchaseTest, APurchaseUnderWayIsNotStartedAgain) {
    app.account.tariffsReply.value = {tariff(1, true, {{30, 19900, std::nullopt}})};
    app.account.quoteReply.value = std::nullopt;
    open();
    Gate held;
    // The purchase reply waits on this gate, so the first buy is still under way when the second
    // comes.
    app.account.purchaseReply.gate = &held;
    page.buy();
    EXPECT_TRUE(page.busy());
    page.buy(); // a double click, or Enter after the click
    held.open();
    ASSERT_TRUE(waitUntil([&] { return !page.busy(); }));
    // The second buy started no request of its own.
    EXPECT_EQ(app.account.count(QStringLiteral("purchaseTariff")), 1);
}

TEST(CheckoutId, IsARandomVersion4Uuid) {
    const QRegularExpression form(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    QSet<QString> seen;
    for (int i = 0; i < 100; ++i) {
        const QString id = PurchaseController::checkoutId();
        EXPECT_TRUE(form.match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
    }
    // All 100 ids are different.
    EXPECT_EQ(seen.size(), 100);
}

class RenewalTest : public ::testing::Test {
protected:
    RenewalTest() {
        // Set before boot, so the loaded account shows 1500 ₽.
        app.account.meReply.value.balance = 1500;
        app.boot();
        sheet.setContext(&app.context);
    }
    HomeFixture app;
    RenewalController sheet;
};

TEST_F(RenewalTest, OffersWithPricesDiscountsAndTheButtonByBalance) {
    // Fields in order: days, price in kopeks, discount percent, original price in kopeks, and
    // whether the option is picked at first. Here no option is flagged, so the first is picked.
    // 150 000 kopeks equals the balance and can be paid; 150 001 is one kopek over.
    sheet.setOptions({{30, 150000, 0, std::nullopt, false}, {90, 150001, 10, 166700, false}});
    const QVariantList options = sheet.options();
    EXPECT_TRUE(options[0].toMap()[QStringLiteral("picked")].toBool());
    EXPECT_EQ(options[0].toMap()[QStringLiteral("price")].toString(), QStringLiteral("1500 ₽"));
    EXPECT_EQ(options[0].toMap()[QStringLiteral("discount")].toString(), QString());
    EXPECT_EQ(options[0].toMap()[QStringLiteral("originalPrice")].toString(), QString());
    // Whole rubles show no kopeks, and any other price shows two decimals: 150 001 kopeks is
    // "1500.01 ₽".
    EXPECT_EQ(options[1].toMap()[QStringLiteral("price")].toString(), QStringLiteral("1500.01 ₽"));
    EXPECT_EQ(options[1].toMap()[QStringLiteral("discount")].toString(), QStringLiteral("−10 %"));
    // 166 700 kopeks is "1667 ₽". A zero discount and a missing original price show as empty
    // strings.
    EXPECT_EQ(options[1].toMap()[QStringLiteral("originalPrice")].toString(), QStringLiteral("1667 ₽"));
    EXPECT_EQ(sheet.balanceText(), ru("balance") + QStringLiteral(": 1500 ₽"));
    EXPECT_EQ(sheet.buttonText(), ru("renew_pay"));
    sheet.pick(1);
    EXPECT_EQ(sheet.buttonText(), ru("renew_topup"));

    sheet.setOptions({{30, 100, 0, std::nullopt, false}, {90, 200, 0, std::nullopt, true}});
    // The flagged option wins over the first.
    EXPECT_TRUE(sheet.options()[1].toMap()[QStringLiteral("picked")].toBool());
}

TEST_F(RenewalTest, LoadingEndsInTheSheetThePurchasePageOrANotice) {
    struct Case {
        const char *name;
        std::vector<RenewalOption> offers;
        std::exception_ptr refusal;
        int ready, noOffers, unavailable;
        QString notice;
    };
    // Each start ends in exactly one of ready, noOffers and unavailable. A notice comes only with
    // unavailable: the exception's message, or load_failed for an unreadable answer.
    const Case cases[] = {
        {"offers", {{30, 100, 0, std::nullopt, false}}, nullptr, 1, 0, 0, {}},
        {"none", {}, nullptr, 0, 1, 0, {}},
        {"failed",
         {},
         failure(ApiException(0, QStringLiteral("Сервер недоступен (x)"))),
         0,
         0,
         1,
         QStringLiteral("Сервер недоступен (x)")},
        {"unreadable", {}, failure(FormatError("type must be array, but is object")), 0, 0, 1, ru("load_failed")}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The value, the failure and the gate, replaced whole for each case.
        app.account.renewalOptionsReply = {c.offers, c.refusal, nullptr};
        QSignalSpy ready(&sheet, &RenewalController::ready), none(&sheet, &RenewalController::noOffers),
            unavailable(&sheet, &RenewalController::unavailable), notices(&sheet, &PageController::notice);
        sheet.start();
        // Waits for the single outcome signal, whichever it is.
        ASSERT_TRUE(waitUntil([&] { return ready.size() + none.size() + unavailable.size() == 1; }));
        EXPECT_EQ(ready.size(), c.ready);
        EXPECT_EQ(none.size(), c.noOffers);
        EXPECT_EQ(unavailable.size(), c.unavailable);
        ASSERT_EQ(notices.size(), c.unavailable);
        if (c.unavailable) EXPECT_EQ(notices[0][0].toString(), c.notice);
    }
}

TEST_F(RenewalTest, PayingRenewsOrAsksForTheMissingAmount) {
    struct Case {
        const char *name;
        std::optional<QDateTime> until;
        std::optional<ApiException> refusal;
        QString notice;
        std::optional<std::int64_t> topUp;
        QString warning;
    };
    const QDateTime until(QDate(2027, 3, 5), QTime(12, 0));
    // A date shows as day.month.year after renew_ok_until, and no date gives plain renew_ok. A 402
    // with missing_amount asks for a top-up of 501 kopeks with no notice or warning, and other
    // refusals show as a warning.
    const Case cases[] = {
        {"until a date", until, std::nullopt, ru("renew_ok_until") + QStringLiteral(" 05.03.2027"), std::nullopt, {}},
        {"no date", std::nullopt, std::nullopt, ru("renew_ok"), std::nullopt, {}},
        {"short",
         std::nullopt,
         ApiException(402, QStringLiteral("Мало"), QStringLiteral("insufficient_funds"), Json{{"missing_amount", 501}}),
         {},
         501,
         {}},
        {"refused",
         std::nullopt,
         ApiException(400, QStringLiteral("Нельзя продлить")),
         {},
         std::nullopt,
         QStringLiteral("Нельзя продлить")},
    };
    sheet.setOptions({{30, 100, 0, std::nullopt, false}});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The renewal reply is rebuilt for each case with its own end date and no failure or gate.
        app.account.renewReply = {c.until, nullptr, nullptr};
        if (c.refusal) app.account.renewReply.failure = failure(*c.refusal);
        QSignalSpy renewed(&sheet, &RenewalController::renewed), notices(&sheet, &PageController::notice),
            topUp(&sheet, &RenewalController::topUpNeeded);
        sheet.pay();
        ASSERT_TRUE(waitUntil([&] { return !sheet.busy(); }));
        // renewed fires exactly in the cases that expect a success notice.
        EXPECT_EQ(renewed.size(), c.notice.isEmpty() ? 0 : 1);
        EXPECT_EQ(notices.isEmpty() ? QString() : notices[0][0].toString(), c.notice);
        ASSERT_EQ(topUp.size(), c.topUp ? 1 : 0);
        if (c.topUp) EXPECT_EQ(topUp[0][0].toLongLong(), *c.topUp);
        EXPECT_EQ(sheet.message(), c.warning);
    }
}

} // namespace
} // namespace velto::testing
