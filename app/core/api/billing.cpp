/*
 * Turns the service's JSON for tariffs, quotes, renewals, payment methods and promo results into
 * the billing records, using the shared field readers from json_fields. Members the records keep
 * are read with fallbacks where the service may leave them out, and a few members the records drop
 * are read anyway only to check their form. Array entries of the wrong shape, and periods without
 * days, are skipped rather than failing the whole answer.
 */
#include "api/billing.h"

#include "api/json_fields.h"

#include <cmath>

namespace velto {

using namespace fields;

namespace {

// Members the records do not keep are still checked, so a malformed answer is noticed.
void checkNumberOrNull(const Json &json, const char *key) { number(json, key, 0); }

// The value of `key`, or of "id" when `key` is missing or null, in its text form.
QString nameOrId(const Json &json, const char *key) {
    auto name = json.find(key);
    if (name != json.end() && !name->is_null()) return textForm(*name);
    auto id = json.find("id");
    return id == json.end() || id->is_null() ? QString() : textForm(*id);
}

} // namespace

TariffPeriod TariffPeriod::fromJson(const Json &json) {
    // original_price_kopeks is only checked; TariffPeriod has no member for it.
    checkNumberOrNull(json, "original_price_kopeks");
    return TariffPeriod{requiredInteger(json, "days"), integer(json, "price_kopeks", 0),
                        integerOrAbsent(json, "price_per_month_kopeks")};
}

Tariff Tariff::fromJson(const Json &json) {
    Tariff tariff{requiredInteger(json, "id"),
                  text(json, "name"),
                  text(json, "description"),
                  flag(json, "is_highlighted"),
                  integer(json, "device_limit", 0),
                  text(json, "traffic_limit_label"),
                  {},
                  true};
    // Entries that are not objects, or whose days is missing or null, are left out, so one bad
    // period does not fail the tariff.
    for (const Json &entry : arrayOrEmpty(json, "periods")) {
        if (!entry.is_object()) continue;
        auto days = entry.find("days");
        if (days == entry.end() || days->is_null()) continue;
        tariff.periods.push_back(TariffPeriod::fromJson(entry));
    }
    auto available = json.find("is_available");
    // Only an explicit false makes a tariff unavailable: a missing member, null, or a non-boolean
    // such as "no" leaves it available.
    tariff.available = !(available != json.end() && available->is_boolean() && !available->get<bool>());
    return tariff;
}

TariffQuote TariffQuote::fromJson(const Json &json) {
    checkNumberOrNull(json, "original_price_kopeks");
    // The fallbacks passed here mirror the struct's defaults: 1 for device_min and device_max, 10
    // for wl_step_gb, 0 for the rest.
    return TariffQuote{
        integer(json, "price_kopeks", 0), integer(json, "device_limit", 0), integer(json, "wl_package_gb", 0),
        flag(json, "devices_selectable"), integer(json, "device_min", 1),   integer(json, "device_max", 1),
        flag(json, "wl_enabled"),         integer(json, "wl_step_gb", 10),  integer(json, "wl_max_extra_gb", 0),
        integer(json, "wl_base_gb", 0)};
}

RenewalOption RenewalOption::fromJson(const Json &json) {
    return RenewalOption{requiredInteger(json, "period_days"), integer(json, "price_kopeks", 0),
                         integer(json, "discount_percent", 0), integerOrAbsent(json, "original_price_kopeks"),
                         flag(json, "is_highlighted")};
}

PaymentOption PaymentOption::fromJson(const Json &json) {
    // The result is discarded; the call only checks the form of description.
    textOrAbsent(json, "description");
    auto id = json.find("id");
    // A missing id gives an empty string; a present id, a number included, is kept in its text
    // form.
    return PaymentOption{id == json.end() ? QString() : textForm(*id), nameOrId(json, "name")};
}

PaymentMethod PaymentMethod::fromJson(const Json &json) {
    auto id = json.find("id");
    // Unlike an option's id, a method's id must be a JSON string; a number or a missing id throws
    // FormatError naming the key.
    if (id == json.end() || !id->is_string())
        throw FormatError(Failure(FailureCode::AnswerFieldNotString, {{QStringLiteral("key"), QStringLiteral("id")}}));
    PaymentMethod method{textForm(*id),
                         nameOrId(json, "name"),
                         textOrAbsent(json, "description"),
                         integer(json, "min_amount_kopeks", 0),
                         integer(json, "max_amount_kopeks", 0),
                         {},
                         {}};
    for (const Json &amount : arrayOrEmpty(json, "quick_amounts")) {
        if (!amount.is_number()) continue;
        // Fractions of a kopek are dropped; a figure beyond any real amount is skipped.
        const double whole = std::trunc(amount.get<double>());
        // The bound stays below 2^53, where every whole double is exact and fits int64; example:
        // 150.9 gives 150, -2.7 gives -2, and 1e16 is skipped.
        if (std::fabs(whole) < 9.0e15) method.quickAmounts.push_back(std::int64_t(whole));
    }
    for (const Json &option : arrayOrEmpty(json, "options")) {
        // Options that are not objects are skipped without failing the method.
        if (option.is_object()) method.options.push_back(PaymentOption::fromJson(option));
    }
    return method;
}

PromoResult PromoResult::fromJson(const Json &json) {
    // balance_after is checked but not kept.
    checkNumberOrNull(json, "balance_after");
    return PromoResult{flag(json, "success"), textOrAbsent(json, "bonus_description")};
}

} // namespace velto
