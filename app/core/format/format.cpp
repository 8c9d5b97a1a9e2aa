/*
 * Shared formatting for the fronts: amounts of traffic and money, local dates and times, location
 * and traffic labels, and connection modes. All the functions are free and keep no state; the ones
 * that show words take an S and look their texts up in it.
 */
#include "format/format.h"

#include <QRegularExpression>

#include <cmath>
#include <cstdlib>

namespace velto::format {

QString gigabytes(double amount, const QString &language) {
    // Rounds to one decimal first: 12.04 gives "12.0" and then "12"; 1.46 gives "1.5", and "1,5"
    // in Russian.
    QString text = QString::number(amount, 'f', 1);
    if (text.endsWith(QStringLiteral(".0"))) text.chop(2);
    // Only the exact code "ru" switches to a comma; a name such as "ru_RU" keeps the dot.
    if (language == QStringLiteral("ru")) text.replace(u'.', u',');
    return text;
}

QString locationDescription(const Location &location, const S &strings) {
    // Only an Awg location whose description equals kAwgFallbackDescription exactly is reworded;
    // every other description is shown as the service sent it.
    if (location.kind == LocationKind::Awg && location.serverDescription == kAwgFallbackDescription)
        return strings.t(u"location_awg_fallback");
    return location.serverDescription;
}

QString trafficLabel(const QString &label, const S &strings) {
    if (strings.language() == S::Language::Ru) return label;
    // Matches a number with an optional "." or "," fraction, then "ГБ", with optional spaces
    // around. "100 ГБ" gives "100 GB" and "1,5 ГБ" gives "1.5 GB".
    static const QRegularExpression amount(QStringLiteral("^\\s*(\\d+(?:[.,]\\d+)?)\\s*ГБ\\s*$"));
    if (const QRegularExpressionMatch found = amount.match(label); found.hasMatch()) {
        const QString number = found.captured(1).replace(u',', u'.');
        return strings.t(u"gigabytes_n").replace(QStringLiteral("{amount}"), number);
    }
    // Compared after trimming and without case, so " безлимит " also matches.
    if (label.trimmed().compare(QStringLiteral("Безлимит"), Qt::CaseInsensitive) == 0)
        return strings.t(u"traffic_unlimited_short");
    return label;
}

QString wholeRoubles(std::int64_t kopeks) {
    // Integer rounding: a double would lose kopeks of large amounts.
    const std::int64_t magnitude = (std::llabs(kopeks) + 50) / 100;
    // A small negative amount that rounds to zero, such as -40, gives "0", not "-0".
    return QString::number(kopeks < 0 ? -magnitude : magnitude);
}

QString roubles(double amount) {
    // 'f' with 2 decimals rounds the shown value, so 150.499 prints as "150.50".
    if (amount == std::trunc(amount)) return QString::number(amount, 'f', 0);
    return QString::number(amount, 'f', 2);
}

QString roublesFromKopeks(std::int64_t kopeks) {
    // C++ division truncates toward zero: -150 gives whole -1 and rest 50, and "-1.50" carries its
    // sign in the number. -50 gives whole 0, which prints without a minus, so the sign is added
    // only in that case.
    const std::int64_t whole = kopeks / 100, rest = std::llabs(kopeks % 100);
    const QString sign = kopeks < 0 && whole == 0 ? QStringLiteral("-") : QString();
    // A rest of 0 never needs the added sign: a whole of 0 with no rest is the amount 0.
    if (rest == 0) return QString::number(whole);
    // The rest is padded to two digits: 19905 gives "199.05".
    return sign + QString::number(whole) + u'.' + QStringLiteral("%1").arg(rest, 2, 10, QLatin1Char('0'));
}

QString date(const QDateTime &when) { return when.toLocalTime().toString(QStringLiteral("dd.MM.yyyy")); }

QString time(const QDateTime &when) { return when.toLocalTime().toString(QStringLiteral("HH:mm")); }

QString dateTime(const QDateTime &when) { return when.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")); }

QString dayMonthTime(const QDateTime &when) { return when.toLocalTime().toString(QStringLiteral("dd.MM HH:mm")); }

QString kindName(LocationKind kind) {
    switch (kind) {
    case LocationKind::Auto: return QStringLiteral("auto");
    case LocationKind::Country: return QStringLiteral("country");
    case LocationKind::Whitelist: return QStringLiteral("whitelist");
    case LocationKind::Awg: return QStringLiteral("awg");
    }
    // Reached only for a value outside the four enumerators, which gives an empty name.
    return {};
}

QString connectionMode(const ConnectionMode &mode, const S &strings) {
    switch (mode.tunnel) {
    case TunnelMode::Core: return {};
    case TunnelMode::SystemWide: return strings.t(u"mode_system_wide");
    case TunnelMode::Socks: return strings.t(u"mode_socks").replace(QStringLiteral("{address}"), mode.socksListen);
    }
    return {};
}

} // namespace velto::format
