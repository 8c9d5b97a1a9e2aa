/*
 * Words a period given in days: whole years first, then whole 30-day months with the Russian
 * plural key, and plain days otherwise.
 */
#include "ui/purchase/period_label.h"

namespace velto {

QString periodLabel(const S &strings, std::int64_t days) {
    const auto named = [&](std::int64_t n, QStringView key) { return QString::number(n) + QStringLiteral(" ") + strings.t(key); };
    // Years are tried before months, so 365 days gives "1" and year1. Zero or negative days skip
    // both branches and fall through to the days form.
    if (days > 0 && days % 365 == 0) {
        const std::int64_t years = days / 365;
        return named(years, years == 1 ? u"year1" : u"years");
    }
    if (days > 0 && days % 30 == 0) {
        // Russian counts by the last digits: 1, 21 месяц; 2–4, 22–24 месяца; 5–20, 25 месяцев.
        const std::int64_t months = days / 30, last = months % 10, lastTwo = months % 100;
        if (last == 1 && lastTwo != 11) return named(months, u"month1");
        // Examples: 90 days gives 3 months, with last 3 and lastTwo 3, so month2. 360 days gives
        // 12 months, with lastTwo 12, so month5.
        if (last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14)) return named(months, u"month2");
        return named(months, u"month5");
    }
    return named(days, u"days");
}

} // namespace velto
