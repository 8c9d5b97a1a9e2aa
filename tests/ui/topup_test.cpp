// The top-up sheet's controller: methods, pre-fill, validation, and the payment page.
#include "ui/topup/topup_controller.h"

#include "api/api_exception.h"
#include "complete.h"
#include "gate.h"
#include "home_fixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace velto::testing {
namespace {

// Resolves a Russian string by key.
QString ru(const char *key) { return S::of(QStringLiteral("ru")).t(QString::fromLatin1(key)); }

// Amounts are in kopeks, and a max of 0 means no upper limit: 100000 roubles is accepted when the
// max is 0.
PaymentMethod method(QString id, std::int64_t min, std::int64_t max, std::vector<PaymentOption> options = {},
                     std::vector<std::int64_t> quick = {}) {
    PaymentMethod m;
    m.id = id;
    m.name = QStringLiteral("Метод ") + id;
    m.minAmountKopeks = min;
    m.maxAmountKopeks = max;
    m.options = std::move(options);
    m.quickAmounts = std::move(quick);
    return m;
}

class TopUpTest : public ::testing::Test {
protected:
    TopUpTest() {
        app.boot();
        // The context is given in the constructor. Every payment answers with an https page unless
        // a test changes the reply.
        sheet.setContext(&app.context);
        app.account.topUpReply.value = QUrl(QStringLiteral("https://pay.velto.test/p/1"));
    }
    // Pays what the field holds; true when the payment page was opened.
    bool pays(const QString &amount) {
        QSignalSpy paid(&sheet, &TopUpController::paid);
        sheet.setAmount(amount);
        sheet.pay();
        waitUntil([&] { return !sheet.busy(); });
        return paid.size() == 1;
    }

    HomeFixture app;
    TopUpController sheet;
};

// The minimum of 10000 kopeks is 100 ₽, and the maximum of 50000 is 500 ₽. Surrounding spaces are
// trimmed. Exponents, negatives, more than two decimals and an empty field are refused, as is a
// figure too large to hold.
TEST_F(TopUpTest, AmountsOutsideTheMethodsRangeAreRefusedWithTheRange) {
    struct Case {
        std::int64_t max;
        QString amount;
        bool accepted;
    };
    const Case cases[] = {
        {50000, QStringLiteral("99"), false},      {50000, QStringLiteral("501"), false},
        {50000, QStringLiteral("100"), true},      {50000, QStringLiteral(" 500 "), true},
        {50000, QStringLiteral(""), false},        {50000, QStringLiteral("1e3"), false},
        {50000, QStringLiteral("150.505"), false}, {50000, QStringLiteral("-200"), false},
        {0, QStringLiteral("100000"), true},       {0, QStringLiteral("99999999999999999999"), false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.amount.toStdString());
        // Setting the methods again for each case resets the selection to this one method.
        sheet.setMethods({method(QStringLiteral("card"), 10000, c.max)}, std::nullopt);
        const int sent = app.account.count(QStringLiteral("topUp"));
        EXPECT_EQ(pays(c.amount), c.accepted);
        // Comparing with the count taken before shows that a refused amount sends no request.
        EXPECT_EQ(app.account.count(QStringLiteral("topUp")) - sent, c.accepted ? 1 : 0);
        EXPECT_EQ(sheet.message(), c.accepted ? QString()
                                              : ru("topup_range") + QStringLiteral(" 100–") +
                                                    QString::number(c.max / 100) + QStringLiteral(" ₽"));
    }
}

// A missing amount in kopeks is rounded up to whole roubles: 12345 becomes "124". An amount below
// the minimum is raised to it, so 5000 becomes "100". With nothing missing, the first quick amount
// is used (30000 gives "300"). With neither, the field stays empty.
TEST_F(TopUpTest, PrefillRoundsAMissingAmountUpOrTakesTheFirstQuickAmount) {
    struct Case {
        std::optional<std::int64_t> missing;
        std::vector<std::int64_t> quick;
        QString amount;
    };
    const Case cases[] = {{12345, {}, QStringLiteral("124")},
                          {5000, {}, QStringLiteral("100")},
                          {std::nullopt, {30000, 50000}, QStringLiteral("300")},
                          {std::nullopt, {}, QString()}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.amount.toStdString());
        sheet.setMethods({method(QStringLiteral("card"), 10000, 0, {}, c.quick)}, c.missing);
        EXPECT_EQ(sheet.amount(), c.amount);
    }
    sheet.setMethods({method(QStringLiteral("card"), 10000, 0, {}, {30000, 50000})}, std::nullopt);
    EXPECT_EQ(sheet.quickAmounts(), QStringList({QStringLiteral("300 ₽"), QStringLiteral("500 ₽")}));
    sheet.pickQuickAmount(1);
    EXPECT_EQ(sheet.amount(), QStringLiteral("500"));
}

// The request reads "topUp <kopeks> <method id> <option id>", with "-" when the method has no
// options. Method "a" has a single option, so sbp is sent without being offered. Picking a method,
// even the current one, resets the option to 0 and clears the message, but keeps the typed amount.
TEST_F(TopUpTest, TheChosenVariantIsSentAndPickingAMethodResetsItButKeepsTheAmount) {
    const PaymentOption sbp{QStringLiteral("sbp"), QStringLiteral("СБП")},
        card{QStringLiteral("card"), QStringLiteral("Карта")};
    sheet.setMethods({method(QStringLiteral("a"), 100, 0, {sbp}), method(QStringLiteral("b"), 100, 0, {sbp, card}),
                      method(QStringLiteral("c"), 100, 0)},
                     std::nullopt);
    // A single variant is chosen without being offered.
    EXPECT_TRUE(sheet.options().isEmpty());
    // 10 ₽ is sent as 1000 kopeks.
    ASSERT_TRUE(pays(QStringLiteral("10")));
    EXPECT_EQ(app.account.calls.last(), QStringLiteral("topUp 1000 a sbp"));

    sheet.pick(1);
    EXPECT_EQ(sheet.options(), QStringList({QStringLiteral("СБП"), QStringLiteral("Карта")}));
    sheet.pickOption(1);
    sheet.setAmount(QStringLiteral("oops"));
    sheet.pay();
    EXPECT_FALSE(sheet.message().isEmpty());
    sheet.pick(1);
    EXPECT_EQ(sheet.option(), 0);
    EXPECT_TRUE(sheet.message().isEmpty());
    EXPECT_EQ(sheet.amount(), QStringLiteral("oops"));

    sheet.pick(2);
    ASSERT_TRUE(pays(QStringLiteral("20")));
    EXPECT_EQ(app.account.calls.last(), QStringLiteral("topUp 2000 c -"));
}

// Only an https address is opened. Plain http, a file address, or text that does not parse is
// refused with badAddress. An ApiException shows its own message, and in every refusal nothing is
// opened.
TEST_F(TopUpTest, OnlyASecureWebPageIsOpenedAndARefusalKeepsTheSheet) {
    struct Case {
        const char *name;
        std::optional<QUrl> page; // absent: refused
        QString warning;
    };
    const QString badAddress = QStringLiteral("Сервер прислал неверный адрес страницы оплаты");
    const Case cases[] = {
        {"https", QUrl(QStringLiteral("https://pay.velto.test/p/1")), QString()},
        {"plain http", QUrl(QStringLiteral("http://pay.velto.test/p/1")), badAddress},
        {"a file", QUrl(QStringLiteral("file:///etc/passwd")), badAddress},
        {"not an address", QUrl(QStringLiteral("::not a url")), badAddress},
        {"refused", std::nullopt, QStringLiteral("Платёжная система недоступна")},
    };
    sheet.setMethods({method(QStringLiteral("card"), 100, 0)}, std::nullopt);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        app.opened.clear();
        // The reply is reset each case so the previous page or failure cannot carry over.
        app.account.topUpReply = {};
        if (c.page)
            app.account.topUpReply.value = *c.page;
        else
            app.account.topUpReply.failure = failure(ApiException(502, QStringLiteral("Платёжная система недоступна")));
        EXPECT_EQ(pays(QStringLiteral("10")), c.warning.isEmpty());
        EXPECT_EQ(sheet.message(), c.warning);
        EXPECT_EQ(app.opened.size(), c.warning.isEmpty() ? 1u : 0u);
    }
}

// When there are no methods, the sheet raises unavailable instead of ready. An empty list gives
// topup_none, an ApiException gives its own message, and a FormatError gives the generic
// load_failed.
TEST_F(TopUpTest, NoSheetWithoutMethods) {
    struct Case {
        const char *name;
        std::exception_ptr refusal;
        QString notice;
    };
    const Case cases[] = {{"none offered", nullptr, ru("topup_none")},
                          {"unreachable", failure(ApiException(0, QStringLiteral("Сервер недоступен (timeout)"))),
                           QStringLiteral("Сервер недоступен (timeout)")},
                          {"unreadable", failure(FormatError("type must be array, but is object")), ru("load_failed")}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        app.account.paymentMethodsReply = {};
        app.account.paymentMethodsReply.failure = c.refusal;
        QSignalSpy unavailable(&sheet, &TopUpController::unavailable), ready(&sheet, &TopUpController::ready);
        sheet.start(-1);
        ASSERT_TRUE(waitUntil([&] { return unavailable.size() == 1; }));
        EXPECT_EQ(unavailable[0][0].toString(), c.notice);
        EXPECT_EQ(ready.size(), 0);
    }
    app.account.paymentMethodsReply = {};
    app.account.paymentMethodsReply.value = {method(QStringLiteral("card"), 10000, 0)};
    QSignalSpy ready(&sheet, &TopUpController::ready);
    // The argument of start() is the missing amount. 12345 is prefilled rounded up to "124", just
    // as setMethods does it.
    sheet.start(12345);
    ASSERT_TRUE(waitUntil([&] { return ready.size() == 1; }));
    EXPECT_EQ(sheet.amount(), QStringLiteral("124"));
}

TEST_F(TopUpTest, ASecondTapWhileTheMethodsLoadChangesNothing) {
    Gate held;
    // The gate holds the methods reply, so the second start() arrives while the first load is
    // still pending.
    app.account.paymentMethodsReply = {{method(QStringLiteral("card"), 10000, 0)}, nullptr, &held};
    QSignalSpy unavailable(&sheet, &TopUpController::unavailable), ready(&sheet, &TopUpController::ready);
    sheet.start(-1);
    sheet.start(-1);
    held.open();
    ASSERT_TRUE(waitUntil([&] { return ready.size() == 1; }));
    EXPECT_EQ(unavailable.size(), 0);
    // The second start() sends no request and raises no signal of its own.
    EXPECT_EQ(app.account.count(QStringLiteral("paymentMethods")), 1);
}

// Both runs hold the payment request until after the optional dismiss(), so the only difference
// between them is the dismissal.
TEST_F(TopUpTest, ASheetDismissedWhileThePageIsAskedForGivesNoClosingNotice) {
    sheet.setMethods({method(QStringLiteral("card"), 10000, 0)}, std::nullopt);
    for (const bool dismissed : {true, false}) {
        SCOPED_TRACE(dismissed);
        app.opened.clear();
        Gate held;
        app.account.topUpReply = {QUrl(QStringLiteral("https://pay.velto.test/p/1")), nullptr, &held};
        QSignalSpy paid(&sheet, &TopUpController::paid);
        sheet.setAmount(QStringLiteral("100"));
        sheet.pay();
        if (dismissed) sheet.dismiss();
        held.open();
        ASSERT_TRUE(waitUntil([&] { return !sheet.busy(); }));
        // The page asked for still opens: the payment was created and is the user's to finish.
        EXPECT_EQ(app.opened.size(), 1u);
        EXPECT_EQ(paid.size(), dismissed ? 0 : 1);
    }
}

TEST_F(TopUpTest, AmountsKeepTheirKopeksAndTheRangeShowsWholeRoublesWithin) {
    // The limits are 10.50 ₽ and 500.90 ₽. A quick amount that has kopeks shows two decimals,
    // while a whole one shows none. The prefill takes the first quick amount.
    sheet.setMethods({method(QStringLiteral("card"), 1050, 50090, {}, {15050, 30000})}, std::nullopt);
    EXPECT_EQ(sheet.quickAmounts(), QStringList({QStringLiteral("150.50 ₽"), QStringLiteral("300 ₽")}));
    EXPECT_EQ(sheet.amount(), QStringLiteral("150.50"));
    sheet.pickQuickAmount(1);
    EXPECT_EQ(sheet.amount(), QStringLiteral("300"));
    sheet.pickQuickAmount(0);
    ASSERT_TRUE(pays(sheet.amount()));
    // 150.50 ₽ is sent as 15050 kopeks.
    EXPECT_EQ(app.account.calls.last(), QStringLiteral("topUp 15050 card -"));

    struct Case {
        QString amount;
        std::optional<std::int64_t> kopeks; // absent: refused with the range
    };
    // A comma works as the decimal point, so "10,5" becomes 1050. "12." and ".5" are refused as
    // malformed. The range message rounds the minimum up to 11 and the maximum down to 500, so
    // every whole figure shown is payable.
    const Case cases[] = {{QStringLiteral("10"), std::nullopt},  {QStringLiteral("10.49"), std::nullopt},
                          {QStringLiteral("10.50"), 1050},       {QStringLiteral("10,5"), 1050},
                          {QStringLiteral("11"), 1100},          {QStringLiteral("500"), 50000},
                          {QStringLiteral("500.90"), 50090},     {QStringLiteral("500.91"), std::nullopt},
                          {QStringLiteral("12."), std::nullopt}, {QStringLiteral(".5"), std::nullopt}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.amount.toStdString());
        EXPECT_EQ(pays(c.amount), c.kopeks.has_value());
        if (c.kopeks) EXPECT_EQ(app.account.calls.last(), QStringLiteral("topUp %1 card -").arg(*c.kopeks));
        // Every whole figure the text names is taken.
        else
            EXPECT_EQ(sheet.message(), ru("topup_range") + QStringLiteral(" 11–500 ₽"));
    }
}

// A missing amount is capped at the maximum in whole roubles. With a maximum of 50090, both 80000
// and 50090 prefill "500", because 501 would exceed 500.90. A max of 0 means no cap, so 80000
// gives "800".
TEST_F(TopUpTest, AMissingAmountAboveTheMethodsMostIsCappedAtIt) {
    struct Case {
        std::int64_t missing, max;
        QString amount;
    };
    const Case cases[] = {{80000, 50090, QStringLiteral("500")},
                          {50090, 50090, QStringLiteral("500")},
                          {12345, 50090, QStringLiteral("124")},
                          {80000, 0, QStringLiteral("800")}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.missing);
        sheet.setMethods({method(QStringLiteral("card"), 10000, c.max)}, c.missing);
        EXPECT_EQ(sheet.amount(), c.amount);
        // Every prefilled amount must be payable as it stands.
        EXPECT_TRUE(pays(sheet.amount()));
    }
}

// A plain http page is refused before any browser is tried. A secure page that the browser opener
// rejects gives the browser message. Both messages follow the language set in the app state.
TEST_F(TopUpTest, ThePaymentPagesFailuresAreInTheUsersLanguage) {
    struct Case {
        const char *language;
        QUrl page;
        bool browser;
        QString warning;
    };
    const QUrl plain(QStringLiteral("http://pay.velto.test/p/1")), secure(QStringLiteral("https://pay.velto.test/p/1"));
    const Case cases[] = {
        {"en", plain, true, QStringLiteral("The server sent an invalid payment page address")},
        {"en", secure, false, QStringLiteral("Could not open the payment page in the browser")},
        {"ru", plain, true, QStringLiteral("Сервер прислал неверный адрес страницы оплаты")},
        {"ru", secure, false, QStringLiteral("Не удалось открыть страницу оплаты в браузере")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.page.toString().toStdString());
        // complete() runs the language change to its end before the context is built.
        complete(app.state.setLanguage(QString::fromLatin1(c.language)));
        AppContext context{app.state, app.account, Settings::compiledDefaults(),
                           [&c](const QUrl &) { return c.browser; }};
        // The controller is declared after the local context, so it is destroyed first.
        TopUpController controller;
        controller.setContext(&context);
        controller.setMethods({method(QStringLiteral("card"), 100, 0)}, std::nullopt);
        app.account.topUpReply = {c.page, nullptr, nullptr};
        controller.setAmount(QStringLiteral("10"));
        controller.pay();
        ASSERT_TRUE(waitUntil([&] { return !controller.busy(); }));
        EXPECT_EQ(controller.message(), c.warning);
    }
}

} // namespace
} // namespace velto::testing
