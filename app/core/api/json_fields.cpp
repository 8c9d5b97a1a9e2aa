/*
 * Reads typed members out of a parsed JSON object under one set of tolerant rules shared by the
 * account records. Every reader first goes through member, which throws when the container is not
 * an object and treats a missing key and a JSON null alike as absent. An absent member becomes a
 * fallback or an empty optional, while a present member of the wrong type goes through malformed,
 * which throws FormatError carrying the key. The integer readers share truncated, which drops
 * fractions and refuses anything outside the signed 64-bit range. dateOrAbsent and finiteDouble
 * give absent for a wrong type instead of throwing.
 */
#include "api/json_fields.h"

#include <cmath>

namespace velto::fields {
namespace {

// Throws AnswerExpectedObject for a non-object container, so every reader built on it fails the
// same way before looking at any key.
const Json *member(const Json &object, const char *key) {
    if (!object.is_object()) throw FormatError(Failure(FailureCode::AnswerExpectedObject));
    auto it = object.find(key);
    // Null and missing both give nullptr, so {"a": null} and {} read alike for key "a".
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

// wanted: the AnswerFieldNot* code of what the member should have been.
[[noreturn]] void malformed(const char *key, FailureCode wanted) {
    // The key goes into the failure under "key", so the shown text can name the member.
    throw FormatError(Failure(wanted, {{QStringLiteral("key"), QString::fromUtf8(key)}}));
}

std::int64_t truncated(const Json &value, const char *key) {
    if (value.is_number_integer()) {
        // An unsigned integer above INT64_MAX, such as 2^63, would not fit the signed result, so
        // it is refused rather than converted.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(INT64_MAX)) {
            malformed(key, FailureCode::AnswerFieldNotInteger);
        }
        return value.get<std::int64_t>();
    }
    // A float is truncated toward zero: 3.9 gives 3 and -3.9 gives -3.
    const double whole = std::trunc(value.get<double>());
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (!std::isfinite(whole) || std::fabs(whole) >= 9223372036854775808.0) {
        malformed(key, FailureCode::AnswerFieldNotInteger);
    }
    // The range check above keeps this cast within the int64 range.
    return static_cast<std::int64_t>(whole);
}

} // namespace

bool flag(const Json &object, const char *key) {
    const Json *value = member(object, key);
    // A wrong type never throws here: a string "true" or the number 1 both give false.
    return value && value->is_boolean() && value->get<bool>();
}

std::int64_t integer(const Json &object, const char *key, std::int64_t fallback) {
    const Json *value = member(object, key);
    if (!value) return fallback;
    // A present member that is not a number, such as "5", throws instead of falling back.
    if (!value->is_number()) malformed(key, FailureCode::AnswerFieldNotNumber);
    return truncated(*value, key);
}

std::int64_t requiredInteger(const Json &object, const char *key) {
    const Json *value = member(object, key);
    // A missing or null member reports the same AnswerFieldNotNumber as a wrong type.
    if (!value || !value->is_number()) malformed(key, FailureCode::AnswerFieldNotNumber);
    return truncated(*value, key);
}

std::optional<std::int64_t> integerOrAbsent(const Json &object, const char *key) {
    const Json *value = member(object, key);
    if (!value) return std::nullopt;
    if (!value->is_number()) malformed(key, FailureCode::AnswerFieldNotNumber);
    return truncated(*value, key);
}

double number(const Json &object, const char *key, double fallback) {
    const Json *value = member(object, key);
    if (!value) return fallback;
    if (!value->is_number()) malformed(key, FailureCode::AnswerFieldNotNumber);
    return value->get<double>();
}

std::optional<QString> textOrAbsent(const Json &object, const char *key) {
    const Json *value = member(object, key);
    if (!value) return std::nullopt;
    if (!value->is_string()) malformed(key, FailureCode::AnswerFieldNotString);
    return QString::fromStdString(value->get_ref<const std::string &>());
}

QString text(const Json &object, const char *key) { return textOrAbsent(object, key).value_or(QString()); }

QString text(const Json &object, const char *key, const QString &fallback) {
    return textOrAbsent(object, key).value_or(fallback);
}

std::optional<QDateTime> dateOrAbsent(const Json &object, const char *key) {
    const Json *value = member(object, key);
    // A wrong type gives absent, not a failure; only member's non-object check can throw.
    if (!value || !value->is_string()) return std::nullopt;
    // Trimmed first, so surrounding spaces do not make an otherwise readable date invalid.
    const QString text = QString::fromStdString(value->get_ref<const std::string &>()).trimmed();
    QDateTime when = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!when.isValid()) return std::nullopt;
    return when;
}

std::optional<double> finiteDouble(const Json &object, const char *key) {
    const Json *value = member(object, key);
    // A number held in a string gives absent here, unlike number(), which throws.
    if (!value || !value->is_number()) return std::nullopt;
    const double number = value->get<double>();
    if (!std::isfinite(number)) return std::nullopt;
    return number;
}

std::optional<double> nonNegativeFiniteDouble(const Json &object, const char *key) {
    std::optional<double> number = finiteDouble(object, key);
    // Zero passes; -1.5 gives absent.
    if (number && *number < 0) return std::nullopt;
    return number;
}

std::optional<QString> nonEmpty(const Json &object, const char *key) {
    std::optional<QString> value = textOrAbsent(object, key);
    if (!value) return std::nullopt;
    // "  " gives absent and " a " gives "a".
    QString trimmed = value->trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed;
}

const Json *objectOrAbsent(const Json &object, const char *key) {
    const Json *value = member(object, key);
    // Null or missing returns nullptr from member; any other non-object throws
    // AnswerFieldNotObject.
    if (value && !value->is_object()) malformed(key, FailureCode::AnswerFieldNotObject);
    return value;
}

const Json &arrayOrEmpty(const Json &object, const char *key) {
    // Static, so the reference returned for a missing member stays valid after the call; every
    // call shares this one empty array.
    static const Json empty = Json::array();
    const Json *value = member(object, key);
    if (!value) return empty;
    if (!value->is_array()) malformed(key, FailureCode::AnswerFieldNotList);
    return *value;
}

QString textForm(const Json &value) {
    // The string "abc" gives abc without quotes; the number 42 gives 42 and an object gives its
    // JSON text.
    return QString::fromStdString(value.is_string() ? value.get<std::string>() : value.dump());
}

} // namespace velto::fields
