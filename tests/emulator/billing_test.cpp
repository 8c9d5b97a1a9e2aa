/*
 * Exercises the CabinetApi billing calls against the emulator for a signed-in account: tariffs,
 * price quotes, purchases, renewal, payment methods, top-ups and promo codes. Each test first
 * reads the emulator's demo data. It then installs canned answers with answer() to check how the
 * client filters or rejects malformed entries. lastBody() returns the JSON the client last sent to
 * a path, which shows that optional extras go into the request only when given. A clear control
 * call between cases drops earlier canned answers so they cannot leak into the next case.
 */
#include "api/cabinet_api.h"
#include "emulator.h"

#include <gtest/gtest.h>

namespace velto::testing {
namespace {

class BillingTest : public EmulatorTest {
protected:
    // Signing in after the base setup gives every test stored tokens; api_ itself is built with
    // the fixture, before this runs.
    void SetUp() override {
        EmulatorTest::SetUp();
        signIn();
    }

    CabinetApi api_{tokens_, settings()};
};

// Keeps the returned order, so the assertions also check ordering.
std::vector<std::int64_t> ids(const std::vector<Tariff> &tariffs) {
    std::vector<std::int64_t> out;
    for (const Tariff &t : tariffs) out.push_back(t.id);
    return out;
}

TEST_F(BillingTest, TariffsOnSaleAreThoseAvailableWithAPeriod) {
    const std::vector<Tariff> demo = complete(api_.tariffs());
    EXPECT_EQ(ids(demo), (std::vector<std::int64_t>{1, 2, 3})) << "the archived tariff is not on sale";
    const Tariff &standard = demo[1];
    EXPECT_EQ(standard.name, QStringLiteral("Стандарт"));
    EXPECT_TRUE(standard.highlighted);
    EXPECT_EQ(standard.deviceLimit, 3);
    ASSERT_EQ(standard.periods.size(), 3u);
    EXPECT_EQ(standard.periods[1].days, 90);
    EXPECT_EQ(standard.periods[1].priceKopeks, 79900);

    // Traced: "classic" or a missing sales_mode gives nothing, and so does a missing tariffs
    // array. In the last answer, 1 is kept and 2 is dropped for is_available false. 3 is dropped
    // for having no periods, and 4 because none of its periods has numeric days. 5 is kept because
    // a null is_available does not exclude it, while the string entry is skipped.
    struct Case {
        std::string answer;
        std::vector<std::int64_t> ids;
    } cases[] = {
        {R"({"sales_mode": "classic", "tariffs": [{"id": 1, "periods": [{"days": 30}]}]})", {}},
        {R"({"tariffs": [{"id": 1, "periods": [{"days": 30}]}]})", {}},
        {R"({"sales_mode": "tariffs"})", {}},
        {R"({"sales_mode": "tariffs", "tariffs": [
            {"id": 1, "periods": [{"days": 30}]},
            {"id": 2, "periods": [{"days": 30}], "is_available": false},
            {"id": 3, "periods": []},
            {"id": 4, "periods": [{"price_kopeks": 100}, {"days": null}, "30"]},
            {"id": 5, "periods": [{"days": 30}], "is_available": null, "is_current": true},
            "not a tariff"]})",
         {1, 5}},
    };
    // Clearing first means each case sees only its own canned purchase-options answer.
    for (const Case &c : cases) {
        control({{"action", "clear"}});
        answer("/subscription/purchase-options", 200, c.answer);
        EXPECT_EQ(ids(complete(api_.tariffs())), c.ids) << c.answer;
    }
}

TEST_F(BillingTest, QuoteSendsOnlyTheChosenExtras) {
    // Extras passed as nullopt are left out of the body entirely, not sent as null.
    const std::optional<TariffQuote> plain = complete(api_.tariffQuote(2, 30, std::nullopt, std::nullopt));
    EXPECT_EQ(lastBody("/subscription/tariff-quote").dump(), R"({"tariff_id":2,"period_days":30})");
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->priceKopeks, 29900);
    EXPECT_TRUE(plain->devicesSelectable);
    EXPECT_EQ(plain->deviceMax, 5);
    EXPECT_TRUE(plain->wlEnabled);

    const std::optional<TariffQuote> extras = complete(api_.tariffQuote(2, 30, 4, 20));
    EXPECT_EQ(lastBody("/subscription/tariff-quote").dump(),
              R"({"tariff_id":2,"period_days":30,"device_limit":4,"wl_package_gb":20})");
    ASSERT_TRUE(extras.has_value());
    // The emulator's price for the extras request is 29900 + 5000 + 2 * 3000 = 40900.
    EXPECT_EQ(extras->priceKopeks, 29900 + 5000 + 2 * 3000);
    EXPECT_EQ(extras->deviceLimit, 4);
}

TEST_F(BillingTest, AServiceWithoutQuotesGivesNoQuoteButOtherRefusalsFail) {
    // Both 404 and 405 yield an empty quote instead of an exception.
    for (int status : {404, 405}) {
        control({{"action", "clear"}});
        answer("/subscription/tariff-quote", status, "");
        EXPECT_FALSE(complete(api_.tariffQuote(1, 30, std::nullopt, std::nullopt)).has_value()) << status;
    }
    control({{"action", "clear"}});
    answer("/subscription/tariff-quote", 400, R"({"detail": "Traffic package not available"})");
    // A 400 is not treated as a missing service and surfaces as an ApiException with that status.
    EXPECT_EQ(failureOf(api_.tariffQuote(1, 30, std::nullopt, 10)).status, 400);
}

TEST_F(BillingTest, PurchaseBeyondTheBalanceReportsTheShortfall) {
    // checkout_id follows tariff_id and period_days in the body, and the shortfall comes back in
    // the structured detail: 49900 - 35000 = 14900.
    const ApiException shortOf =
        failureOf(api_.purchaseTariff(QStringLiteral("attempt-1"), 3, 30, std::nullopt, std::nullopt));
    EXPECT_EQ(lastBody("/subscription/purchase-tariff").dump(),
              R"({"tariff_id":3,"period_days":30,"checkout_id":"attempt-1"})");
    EXPECT_EQ(shortOf.code, QStringLiteral("insufficient_funds"));
    ASSERT_TRUE(shortOf.detail.has_value());
    EXPECT_EQ((*shortOf.detail)["missing_amount"], 49900 - 35000);

    complete(api_.purchaseTariff(QStringLiteral("attempt-2"), 1, 30, 1, std::nullopt));
    EXPECT_EQ(lastBody("/subscription/purchase-tariff").dump(),
              R"({"tariff_id":1,"period_days":30,"checkout_id":"attempt-2","device_limit":1})");
    // After tariff 1 at 19900 is bought from 35000, the balance reads in whole units: (35000 -
    // 19900) / 100 = 151.
    EXPECT_DOUBLE_EQ(complete(api_.me()).balance, (35000 - 19900) / 100.0);
    EXPECT_EQ(complete(api_.subscription()).tariffName, QStringLiteral("Базовый"));
}

TEST_F(BillingTest, RenewalExtendsTheSubscription) {
    const std::vector<RenewalOption> options = complete(api_.renewalOptions());
    ASSERT_EQ(options.size(), 3u);
    EXPECT_EQ(options[0].periodDays, 30);
    EXPECT_EQ(options[0].priceKopeks, 29900);
    EXPECT_FALSE(options[0].originalPriceKopeks.has_value());
    EXPECT_GT(options[2].discountPercent, 0);

    const std::int64_t daysBefore = complete(api_.subscription()).daysLeft;
    const std::optional<QDateTime> after = complete(api_.renew(30));
    EXPECT_EQ(lastBody("/subscription/renew").dump(), R"({"period_days":30})");
    ASSERT_TRUE(after.has_value());
    // The new end date lies within one day of the days left before plus the 30 bought.
    EXPECT_NEAR(QDateTime::currentDateTimeUtc().daysTo(*after), daysBefore + 30, 1);

    // A 365-day renewal costs more than the balance and fails with the insufficient_funds code.
    EXPECT_EQ(failureOf(api_.renew(365)).code, QStringLiteral("insufficient_funds"));

    // A success with a null new_end_date gives an empty optional, not an error.
    answer("/subscription/renew", 200, R"({"success": true, "new_end_date": null})");
    EXPECT_FALSE(complete(api_.renew(30)).has_value());
}

TEST_F(BillingTest, PaymentMethodsUsableInTheApp) {
    const std::vector<PaymentMethod> demo = complete(api_.paymentMethods());
    ASSERT_EQ(demo.size(), 2u) << "the unavailable method and Telegram Stars are left out";
    EXPECT_EQ(demo[0].id, QStringLiteral("bank_card"));
    EXPECT_EQ(demo[0].maxAmountKopeks, 10000000);
    ASSERT_EQ(demo[0].options.size(), 2u);
    EXPECT_EQ(demo[0].options[1].name, QStringLiteral("CloudPayments"));
    EXPECT_EQ(demo[1].id, QStringLiteral("sbp"));

    // Traced: telegram_stars and the unavailable "off" are dropped, and so is the bare 42. For
    // "card", quick amounts keep 10000 and truncate 50000.7 to 50000, while "500" and null are
    // dropped. Option 7's numeric id becomes the string "7" and also serves as its name, and
    // "skip" is dropped.
    answer("/balance/payment-methods", 200, R"([
        {"id": "telegram_stars", "name": "Stars"},
        {"id": "off", "is_available": false},
        {"id": "card", "quick_amounts": [10000, "500", 50000.7, null],
         "options": [{"id": 7}, {"id": "x", "name": "Route X"}, "skip"]},
        42])");
    const std::vector<PaymentMethod> canned = complete(api_.paymentMethods());
    ASSERT_EQ(canned.size(), 1u);
    EXPECT_EQ(canned[0].name, QStringLiteral("card")) << "a method without a name is called by its id";
    EXPECT_EQ(canned[0].quickAmounts, (std::vector<std::int64_t>{10000, 50000}));
    ASSERT_EQ(canned[0].options.size(), 2u);
    EXPECT_EQ(canned[0].options[0].id, QStringLiteral("7"));
    EXPECT_EQ(canned[0].options[0].name, QStringLiteral("7"));
    EXPECT_EQ(canned[0].options[1].name, QStringLiteral("Route X"));

    control({{"action", "clear"}});
    // Unlike an option id, a numeric method id is not converted and fails the whole list with
    // FormatError.
    answer("/balance/payment-methods", 200, R"([{"id": 5, "name": "numeric id"}])");
    EXPECT_THROW(complete(api_.paymentMethods()), FormatError);
}

TEST_F(BillingTest, TopUpGivesThePaymentPage) {
    const QUrl page = complete(api_.topUp(50000, QStringLiteral("bank_card"), QStringLiteral("yookassa")));
    EXPECT_EQ(lastBody("/balance/topup").dump(),
              R"({"amount_kopeks":50000,"payment_method":"bank_card","payment_option":"yookassa"})");
    EXPECT_TRUE(page.path().startsWith(QStringLiteral("/pay/"))) << page.toString().toStdString();

    // Without a payment option the payment_option key is omitted.
    complete(api_.topUp(20000, QStringLiteral("sbp"), std::nullopt));
    EXPECT_EQ(lastBody("/balance/topup").dump(), R"({"amount_kopeks":20000,"payment_method":"sbp"})");

    // An answer with no payment page in it is a FormatError.
    answer("/balance/topup", 200, R"({"payment_id": "abc", "status": "pending"})");
    EXPECT_THROW(complete(api_.topUp(20000, QStringLiteral("sbp"), std::nullopt)), FormatError);
}

TEST_F(BillingTest, PromoCodes) {
    // The code is trimmed before sending, but its case is kept.
    const PromoResult bonus = complete(api_.activatePromo(QStringLiteral("  velto100 ")));
    EXPECT_EQ(lastBody("/promocode/activate").dump(), R"({"code":"velto100"})");
    EXPECT_TRUE(bonus.success);
    EXPECT_EQ(bonus.bonusDescription, QStringLiteral("100 ₽ на баланс"));

    // A code the service accepts but gives no bonus for comes back as a result with success false
    // rather than as an exception.
    const PromoResult elsewhere = complete(api_.activatePromo(QStringLiteral("INBOT")));
    EXPECT_FALSE(elsewhere.success);
    EXPECT_FALSE(elsewhere.bonusDescription.has_value());

    const std::pair<const char *, const char *> refusals[] = {
        {"NOPE", "not_found"},
        {"EXPIRED", "expired"},
        {"INACTIVE", "inactive"},
        {"SOON", "not_yet_valid"},
        {"USEDUP", "used"},
        {"VELTO100", "already_used_by_user"},
        {"DISCOUNT", "active_discount_exists"},
        {"NOSUBDAYS", "no_subscription_for_days"},
        {"FIRSTBUY", "not_first_purchase"},
        {"DAILY", "daily_limit"},
        {"TRIALONLY", "trial_subscription_exists"},
        {"TRAFFIC", "traffic_not_applicable"},
    };
    // Each refused code must surface as an ApiException carrying its reason code and a non-empty
    // message.
    for (const auto &[code, reason] : refusals) {
        const ApiException refused = failureOf(api_.activatePromo(QString::fromLatin1(code)));
        EXPECT_EQ(refused.code, QString::fromLatin1(reason)) << code;
        EXPECT_FALSE(refused.message.isEmpty()) << code;
    }
}

} // namespace
} // namespace velto::testing
