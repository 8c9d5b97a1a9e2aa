// Tariffs, renewal, balance top-up and promo codes: the calls that cost or bring money.
#include "api/api_exception.h"
#include "api/cabinet_api.h"
#include "api/json_fields.h"

namespace velto {
namespace {

// The optional parts of a quote and a purchase, in the order the service reads them.
void addPackage(Json &body, std::optional<std::int64_t> deviceLimit, std::optional<std::int64_t> extraGb) {
    // An absent option leaves its key out of the body. The quote and the purchase call it alike,
    // so the same choice sends the same keys to both.
    if (deviceLimit) body["device_limit"] = *deviceLimit;
    if (extraGb) body["wl_package_gb"] = *extraGb;
}

} // namespace

Task<std::vector<Tariff>> CabinetApi::tariffs() {
    // The request is an authorized GET, because json() defaults auth to true. A 401 is therefore
    // retried once after the tokens are renewed.
    const Json answer = co_await json("GET", QStringLiteral("/subscription/purchase-options"));
    std::vector<Tariff> onSale;
    auto mode = answer.find("sales_mode");
    // A missing sales_mode, or any mode other than "tariffs", gives an empty list rather than an
    // error.
    if (mode == answer.end() || *mode != "tariffs") co_return onSale;
    for (const Json &entry : fields::arrayOrEmpty(answer, "tariffs")) {
        if (!entry.is_object()) continue;
        Tariff tariff = Tariff::fromJson(entry);
        // A tariff is kept only when it is available and has at least one period, so the list
        // never offers one that has nothing to buy.
        if (tariff.available && !tariff.periods.empty()) onSale.push_back(std::move(tariff));
    }
    co_return onSale;
}

// The result is empty when the service answers the quote call with 404 or 405. Every other failure
// propagates. For example, a 405 leaves answer unset, so quote stays empty.
Task<std::optional<TariffQuote>> CabinetApi::tariffQuote(std::int64_t tariffId, std::int64_t periodDays,
                                                         std::optional<std::int64_t> deviceLimit,
                                                         std::optional<std::int64_t> extraGb) {
    Json body = Json::object();
    body["tariff_id"] = tariffId;
    body["period_days"] = periodDays;
    addPackage(body, deviceLimit, extraGb);
    std::optional<Json> answer;
    try {
        answer = co_await json("POST", QStringLiteral("/subscription/tariff-quote"), true, body);
    } catch (const ApiException &failure) {
        // A service without quotes: the screen shows the tariff's own prices instead.
        if (failure.status != 404 && failure.status != 405) throw;
    }
    std::optional<TariffQuote> quote;
    if (answer) quote = TariffQuote::fromJson(*answer);
    co_return quote;
}

// The body is the quote's body plus checkout_id. Only success matters here: json() throws on
// anything but a 2xx object, and the answer itself is not read.
Task<> CabinetApi::purchaseTariff(QString checkoutId, std::int64_t tariffId, std::int64_t periodDays,
                                  std::optional<std::int64_t> deviceLimit, std::optional<std::int64_t> extraGb) {
    Json body = Json::object();
    body["tariff_id"] = tariffId;
    body["period_days"] = periodDays;
    body["checkout_id"] = checkoutId.toStdString();
    addPackage(body, deviceLimit, extraGb);
    co_await json("POST", QStringLiteral("/subscription/purchase-tariff"), true, body);
}

Task<std::vector<RenewalOption>> CabinetApi::renewalOptions() {
    // list() turns a body that is not an array into [], so a malformed answer yields no options
    // instead of an error.
    const Json answer = co_await list(QStringLiteral("/subscription/renewal-options"));
    std::vector<RenewalOption> options;
    for (const Json &entry : answer) {
        if (entry.is_object()) options.push_back(RenewalOption::fromJson(entry));
    }
    co_return options;
}

Task<std::optional<QDateTime>> CabinetApi::renew(std::int64_t periodDays) {
    Json body = Json::object();
    body["period_days"] = periodDays;
    const Json answer = co_await json("POST", QStringLiteral("/subscription/renew"), true, body);
    fields::textOrAbsent(answer, "new_end_date");
    // The new end date is read from new_end_date. An answer without it is still a successful
    // renewal, with an empty date.
    co_return fields::dateOrAbsent(answer, "new_end_date");
}

Task<std::vector<PaymentMethod>> CabinetApi::paymentMethods() {
    const Json answer = co_await list(QStringLiteral("/balance/payment-methods"));
    std::vector<PaymentMethod> methods;
    for (const Json &entry : answer) {
        if (!entry.is_object()) continue;
        auto id = entry.find("id");
        // This id is skipped whatever its availability.
        if (id != entry.end() && *id == "telegram_stars") continue; // paid inside Telegram only
        auto available = entry.find("is_available");
        // Only an explicit false hides a method. An entry without is_available is kept.
        if (available != entry.end() && *available == false) continue;
        methods.push_back(PaymentMethod::fromJson(entry));
    }
    co_return methods;
}

Task<QUrl> CabinetApi::topUp(std::int64_t amountKopeks, QString methodId, std::optional<QString> optionId) {
    Json body = Json::object();
    // The amount goes out as an integer count of kopeks, and payment_option only when one was
    // chosen.
    body["amount_kopeks"] = amountKopeks;
    body["payment_method"] = methodId.toStdString();
    if (optionId) body["payment_option"] = optionId->toStdString();
    const Json answer = co_await json("POST", QStringLiteral("/balance/topup"), true, body);
    auto url = answer.find("payment_url");
    // A missing or non-string payment_url is a FormatError, not an empty URL.
    if (url == answer.end() || !url->is_string())
        throw FormatError(
            Failure(FailureCode::AnswerFieldNotString, {{QStringLiteral("key"), QStringLiteral("payment_url")}}));
    // The URL is parsed in StrictMode, and an invalid one becomes a FormatError, so the caller
    // never receives an address that failed to parse.
    const QUrl page(QString::fromStdString(url->get<std::string>()), QUrl::StrictMode);
    if (!page.isValid())
        throw FormatError(
            Failure(FailureCode::AnswerFieldNotAddress, {{QStringLiteral("key"), QStringLiteral("payment_url")}}));
    co_return page;
}

Task<PromoResult> CabinetApi::activatePromo(QString code) {
    Json body = Json::object();
    // Surrounding spaces are trimmed from the code before it is sent.
    body["code"] = code.trimmed().toStdString();
    const Json answer = co_await json("POST", QStringLiteral("/promocode/activate"), true, body);
    co_return PromoResult::fromJson(answer);
}

} // namespace velto
