/*
 * Declares the plain records the billing calls return, each read from one JSON object by its
 * static fromJson.
 */
#pragma once

#include "json/json.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace velto {

// Records of the operations that cost or bring money. Prices and amounts are whole kopeks.
// fromJson reads with the shared tolerant rules and throws FormatError for a malformed answer.

struct TariffPeriod {
    std::int64_t days = 0;
    std::int64_t priceKopeks = 0;
    std::optional<std::int64_t> pricePerMonthKopeks;

    static TariffPeriod fromJson(const Json &json);
};

struct Tariff {
    std::int64_t id = 0;
    QString name;
    QString description;
    bool highlighted = false;
    std::int64_t deviceLimit = 0;
    QString trafficLimitLabel;
    std::vector<TariffPeriod> periods;
    // Stays true unless the answer's is_available is exactly false.
    bool available = true;

    static Tariff fromJson(const Json &json);
};

struct TariffQuote {
    std::int64_t priceKopeks = 0;
    std::int64_t deviceLimit = 0;
    std::int64_t wlPackageGb = 0;
    bool devicesSelectable = false;
    // deviceMin and deviceMax both start at 1, the same fallbacks fromJson passes when the answer
    // omits them.
    std::int64_t deviceMin = 1;
    std::int64_t deviceMax = 1;
    bool wlEnabled = false;
    std::int64_t wlStepGb = 10;
    std::int64_t wlMaxExtraGb = 0;
    std::int64_t wlBaseGb = 0;

    static TariffQuote fromJson(const Json &json);
};

struct RenewalOption {
    std::int64_t periodDays = 0;
    std::int64_t priceKopeks = 0;
    std::int64_t discountPercent = 0;
    // Absent when the answer has no original price.
    std::optional<std::int64_t> originalPriceKopeks;
    bool highlighted = false;

    static RenewalOption fromJson(const Json &json);
};

struct PaymentOption {
    // Empty when the answer has no id.
    QString id;
    QString name;

    static PaymentOption fromJson(const Json &json);
};

struct PaymentMethod {
    QString id;
    // Holds the id's text when the answer has no name or a null one.
    QString name;
    std::optional<QString> description;
    std::int64_t minAmountKopeks = 0;
    std::int64_t maxAmountKopeks = 0; // 0: no upper bound
    // Whole kopeks only: fractions are truncated when read, and numbers of 9e15 or more in size
    // are dropped.
    std::vector<std::int64_t> quickAmounts;
    std::vector<PaymentOption> options;

    static PaymentMethod fromJson(const Json &json);
};

struct PromoResult {
    bool success = false;
    std::optional<QString> bonusDescription;

    static PromoResult fromJson(const Json &json);
};

} // namespace velto
