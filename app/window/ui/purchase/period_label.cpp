#include "ui/purchase/period_label.h"

namespace velto {

namespace {

// The key of a count's form among one, few and many. Russian counts by the last digits: 1, 21
// месяц; 2–4, 22–24 месяца; 5–20, 25 месяцев. English has the singular for 1 alone.
QStringView pluralKey(const S &strings, std::int64_t n, QStringView one, QStringView few, QStringView many) {
    if (strings.language() == S::Language::En) return n == 1 ? one : many;
    const std::int64_t last = n % 10, lastTwo = n % 100;
    if (last == 1 && lastTwo != 11) return one;
    if (last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14)) return few;
    return many;
}

} // namespace

QString periodLabel(const S &strings, std::int64_t days) {
    const auto named = [&](std::int64_t n, QStringView one, QStringView few, QStringView many) {
        return QString::number(n) + QStringLiteral(" ") + strings.t(pluralKey(strings, n, one, few, many));
    };
    if (days > 0 && days % 365 == 0) return named(days / 365, u"year1", u"years", u"year5");
    if (days > 0 && days % 30 == 0) return named(days / 30, u"month1", u"month2", u"month5");
    return named(days, u"day1", u"day2", u"days");
}

} // namespace velto
