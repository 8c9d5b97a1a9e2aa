#pragma once

#include "json/json.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace velto::fields {

// The one set of tolerant readers behind every account record. `object` is a JSON object;
// a member of a type the rule does not allow throws FormatError naming the key.

// True only for the JSON value true.
bool flag(const Json &object, const char *key);
// A number (truncated) or null; missing or null gives `fallback`.
std::int64_t integer(const Json &object, const char *key, std::int64_t fallback);
// A number that must be there.
std::int64_t requiredInteger(const Json &object, const char *key);
// A number (truncated) or null; missing or null gives absent.
std::optional<std::int64_t> integerOrAbsent(const Json &object, const char *key);
// A number (fractions kept) or null; missing or null gives `fallback`.
double number(const Json &object, const char *key, double fallback);
// A string or null; missing or null gives absent.
std::optional<QString> textOrAbsent(const Json &object, const char *key);
// As textOrAbsent, absent read as "".
QString text(const Json &object, const char *key);
// As text, absent read as `fallback`.
QString text(const Json &object, const char *key, const QString &fallback);
// ISO 8601 date or date-time; anything unreadable gives absent, never a failure.
std::optional<QDateTime> dateOrAbsent(const Json &object, const char *key);
// Any finite JSON number; anything else gives absent.
std::optional<double> finiteDouble(const Json &object, const char *key);
// As finiteDouble, negatives absent too.
std::optional<double> nonNegativeFiniteDouble(const Json &object, const char *key);
// A string or null, trimmed; empty after trimming gives absent.
std::optional<QString> nonEmpty(const Json &object, const char *key);
// An object or null; missing or null gives absent.
const Json *objectOrAbsent(const Json &object, const char *key);
// An array or null; missing or null gives an empty array.
const Json &arrayOrEmpty(const Json &object, const char *key);
// Any JSON value as text: strings as they are, everything else in its JSON form.
QString textForm(const Json &value);

} // namespace velto::fields
