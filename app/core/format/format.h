#pragma once

#include "l10n/strings.h"
#include "vpn/subscription.h"
#include "vpn/vpn_engine.h"

#include <QDateTime>
#include <QString>

#include <cstdint>

// What more than one front shows (the window's pages and the `velto` command), written once.
namespace velto::format {

// Gigabytes with one decimal, a trailing ".0" dropped; a decimal comma in Russian.
QString gigabytes(double amount, const QString &language);

// A location's description: the service's own words, ours for the AmneziaWG fallback in the
// language of strings.
QString locationDescription(const Location &location, const S &strings);

// A tariff's traffic as the service labels it: in Russian the label itself; in English "N ГБ"
// and "Безлимит" in our words, any other label as the service wrote it.
QString trafficLabel(const QString &label, const S &strings);

// Kopeks as whole roubles, halves away from zero, plain digits: 19950 gives "200".
QString wholeRoubles(std::int64_t kopeks);
// Roubles with no decimals when whole and exactly two otherwise: 150 gives "150", 150.5 "150.50".
QString roubles(double amount);
// Kopeks in the same form: 150000 gives "1500", 19990 gives "199.90".
QString roublesFromKopeks(std::int64_t kopeks);

// In local time, every part but the year with two digits: 05.03.2026; 09:07;
// 05.03.2026 09:07; 05.03 09:07.
QString date(const QDateTime &when);
QString time(const QDateTime &when);
QString dateTime(const QDateTime &when);
QString dayMonthTime(const QDateTime &when);

// "auto", "country", "whitelist", "awg".
QString kindName(LocationKind kind);

// How a connection carries traffic, for the fronts to show beside "connected": "system-wide",
// "SOCKS only, 127.0.0.1:10900"; empty for the proxy core's own device, which needs no word.
QString connectionMode(const ConnectionMode &mode, const S &strings);

} // namespace velto::format
