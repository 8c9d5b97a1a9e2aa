// Buying and renewing over the wire: the real account client against the emulator's demo
// account (35 000 kopeks on the balance, the "Стандарт" tariff running).
#include "ui/purchase/purchase_controller.h"
#include "ui/purchase/renewal_controller.h"

#include "complete.h"
#include "emulator_app_test.h"
#include "gate.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace velto::testing {
namespace {

// Runs against the emulator's demo account. Every test begins signed in, with the account's state
// loaded.
class PurchaseFlowTest : public EmulatorAppTest {
protected:
    void SetUp() override {
        EmulatorAppTest::SetUp();
        signIn();
        complete(state.bootstrap(false));
        // The tests below read state.subscription() and state.me(), which need the loaded,
        // logged-in state.
        ASSERT_TRUE(state.loggedIn());
    }
    // The purchase page with its tariffs in and the quote for the chosen tariff and period.
    void choose(PurchaseController &page, int tariff, int period) {
        page.setContext(&context);
        ASSERT_TRUE(waitUntil([&] { return page.phase() == PurchaseController::Phase::Ready; }));
        // Counts quote requests made so far, so the wait below can tell when both picks have been
        // asked.
        const int asked = requests("api1", apiPath("/subscription/tariff-quote")).size();
        page.pickTariff(tariff);
        page.pickPeriod(period);
        // Each pick asks for a quote, so at least two new requests mean the quote for the chosen
        // pair was asked for.
        ASSERT_TRUE(waitUntil(
            [&] { return int(requests("api1", apiPath("/subscription/tariff-quote")).size()) >= asked + 2; }));
        // For tariff 0 the wait ends at once, as that tariff is not expected to show device
        // steppers.
        ASSERT_TRUE(waitUntil([&] { return page.devicesShown() || tariff == 0; }));
    }
};

TEST_F(PurchaseFlowTest, BuyingWithEnoughBalanceChangesTheSubscription) {
    PurchaseController page;
    choose(page, 0, 0); // "Базовый", 30 days: 199 ₽
    // 199 ₽ fits within 350 ₽, so the button offers to pay.
    ASSERT_EQ(page.buttonText(), S::of(QStringLiteral("ru")).t(u"buy_pay"));
    QSignalSpy purchased(&page, &PurchaseController::purchased);
    page.buy();
    ASSERT_TRUE(waitUntil([&] { return purchased.size() == 1; })) << page.message().toStdString();
    EXPECT_EQ(state.subscription()->tariffName, QStringLiteral("Базовый"));
    // The balance is in rubles: 350 − 199 = 151 after the purchase.
    EXPECT_NEAR(state.me()->balance, 350 - 199, 0.001);
}

TEST_F(PurchaseFlowTest, BuyingWithTooLittleOffersTheTopUpForTheMissingAmount) {
    PurchaseController page;
    choose(page, 1, 2); // "Стандарт", a year
    // The price comes from the page's current quote. It must exceed the 35 000 kopeks on the
    // balance for the top-up path to be taken.
    const std::int64_t price = page.priceKopeks();
    ASSERT_GT(price, 35000);
    ASSERT_EQ(page.buttonText(), S::of(QStringLiteral("ru")).t(u"buy_topup"));
    QSignalSpy topUp(&page, &PurchaseController::topUpNeeded);
    page.buy();
    ASSERT_TRUE(waitUntil([&] { return topUp.size() == 1; })) << page.message().toStdString();
    // The signal carries the shortfall in kopeks: the price minus the 35 000 on the balance.
    EXPECT_EQ(topUp[0][0].toLongLong(), price - 35000);
    // A purchase that needs a top-up leaves the running tariff in place.
    EXPECT_EQ(state.subscription()->tariffName, QStringLiteral("Стандарт"));
}

TEST_F(PurchaseFlowTest, RenewingExtendsTheSubscription) {
    // Read before renewing, to measure how much the renewal extends the subscription.
    const std::int64_t daysBefore = state.subscription()->daysLeft;
    RenewalController sheet;
    sheet.setContext(&context);
    QSignalSpy ready(&sheet, &RenewalController::ready), renewed(&sheet, &RenewalController::renewed),
        notices(&sheet, &PageController::notice);
    sheet.start();
    ASSERT_TRUE(waitUntil([&] { return ready.size() == 1; }));
    sheet.pick(0); // the month: 299 ₽, within the balance
    ASSERT_EQ(sheet.buttonText(), S::of(QStringLiteral("ru")).t(u"renew_pay"));
    sheet.pay();
    ASSERT_TRUE(waitUntil([&] { return renewed.size() == 1; })) << sheet.message().toStdString();
    // Exactly one notice: the renew_ok_until text, then a space, then the new end date.
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(
        notices[0][0].toString().startsWith(S::of(QStringLiteral("ru")).t(u"renew_ok_until") + QStringLiteral(" ")));
    // The month adds at least 30 days, once the state has caught up.
    EXPECT_TRUE(waitUntil([&] { return state.subscription()->daysLeft >= daysBefore + 30; }));
}

} // namespace
} // namespace velto::testing
