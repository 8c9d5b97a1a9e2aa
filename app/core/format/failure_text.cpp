/*
 * Turns a Failure, or an exception that carries one, into text in the language of a given S. Each
 * FailureCode finds its "fail_" key through kKeys, a table indexed by the code's value, and the
 * key's text comes from S::t. fill then replaces its placeholders in one pass, and a nested reason
 * is worded first, the same way and in the same language. The exception overloads choose between a
 * coded failure, a text key and the exception's own message. russianText works only because S::of
 * with an empty name gives Russian.
 */
#include "format/failure_text.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <utility>

namespace velto {
namespace {

// In the order of FailureCode, so a code's row is its index.
constexpr std::pair<FailureCode, std::string_view> kKeys[] = {
    {FailureCode::ServiceNoAddress, "fail_service_no_address"},
    {FailureCode::ServiceUnreachable, "fail_service_unreachable"},
    {FailureCode::NetworkTimeout, "fail_network_timeout"},
    {FailureCode::AnswerTooLarge, "fail_answer_too_large"},
    {FailureCode::SignInExpired, "fail_sign_in_expired"},
    {FailureCode::AnswerNotObject, "fail_answer_not_object"},
    {FailureCode::AnswerExpectedObject, "fail_answer_expected_object"},
    {FailureCode::AnswerFieldNotInteger, "fail_answer_field_not_integer"},
    {FailureCode::AnswerFieldNotNumber, "fail_answer_field_not_number"},
    {FailureCode::AnswerFieldNotString, "fail_answer_field_not_string"},
    {FailureCode::AnswerFieldNotObject, "fail_answer_field_not_object"},
    {FailureCode::AnswerFieldNotList, "fail_answer_field_not_list"},
    {FailureCode::AnswerFieldNotAddress, "fail_answer_field_not_address"},
    {FailureCode::TokensFieldNotText, "fail_tokens_field_not_text"},
    {FailureCode::TokensNotObject, "fail_tokens_not_object"},
    {FailureCode::TokensExpiryNotNumber, "fail_tokens_expiry_not_number"},
    {FailureCode::TokensExpiryOutOfRange, "fail_tokens_expiry_out_of_range"},
    {FailureCode::SubscriptionNotList, "fail_subscription_not_list"},
    {FailureCode::SubscriptionHttp, "fail_subscription_http"},
    {FailureCode::SubscriptionNotLoaded, "fail_subscription_not_loaded"},
    {FailureCode::NoActiveSubscription, "fail_no_active_subscription"},
    {FailureCode::ConfigNotObject, "fail_config_not_object"},
    {FailureCode::AwgConfigInvalid, "fail_awg_config_invalid"},
    {FailureCode::FolderNotMade, "fail_folder_not_made"},
    {FailureCode::FolderNotOurs, "fail_folder_not_ours"},
    {FailureCode::AwgNoHelper, "fail_awg_no_helper"},
    {FailureCode::AwgNotWritten, "fail_awg_not_written"},
    {FailureCode::AwgNotRun, "fail_awg_not_run"},
    {FailureCode::AwgNotStarted, "fail_awg_not_started"},
    {FailureCode::AwgSilent, "fail_awg_silent"},
    {FailureCode::AwgListenFailed, "fail_awg_listen_failed"},
    {FailureCode::AwgUnresolved, "fail_awg_unresolved"},
    {FailureCode::AwgRefused, "fail_awg_refused"},
    {FailureCode::AwgSaid, "fail_awg_said"},
    {FailureCode::AwgNoAnswer, "fail_awg_no_answer"},
    {FailureCode::CoreMissing, "fail_core_missing"},
    {FailureCode::CoreNoFunctions, "fail_core_no_functions"},
    {FailureCode::CoreNoMemory, "fail_core_no_memory"},
    {FailureCode::CoreEmptyAnswer, "fail_core_empty_answer"},
    {FailureCode::CoreAnswerNotJson, "fail_core_answer_not_json"},
    {FailureCode::CoreFailed, "fail_core_failed"},
    {FailureCode::StoreNotWritten, "fail_store_not_written"},
    {FailureCode::SecureStorage, "fail_secure_storage"},
    {FailureCode::SecureStorageNoModule, "fail_secure_storage_no_module"},
};

// A code added to FailureCode without a row here fails the build instead of indexing past the
// table.
static_assert(std::size(kKeys) == std::size_t(FailureCode::Count));
// Checks that each row sits at its code's index, so failureKey can index directly; a row moved out
// of order fails the build.
static_assert([] {
    for (std::size_t i = 0; i < std::size(kKeys); ++i)
        if (std::size_t(kKeys[i].first) != i) return false;
    return true;
}());

// One pass over the text: a value that itself holds "{name}" (a helper's output) stays as it is.
QString fill(const QString &text, const QList<std::pair<QString, QString>> &values, const QString &reason = {}) {
    // Only word characters count as a name, so "{a-b}" or "{ }" are copied as plain text. The
    // expression is static, so it is compiled once.
    static const QRegularExpression placeholder(QStringLiteral("\\{(\\w+)\\}"));
    // The result is built from the pieces between matches, so a substituted value is never scanned
    // again: with {output} = "{host} down", "AmneziaWG: {output}" gives "AmneziaWG: {host} down"
    // even when a host value is given.
    QString filled;
    qsizetype from = 0;
    for (auto it = placeholder.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString name = match.captured(1);
        // When two pairs share a name, the first one wins.
        const auto value = std::find_if(values.begin(), values.end(), [&](const auto &v) { return v.first == name; });
        filled += text.mid(from, match.capturedStart() - from);
        // Precedence is an explicit value, then the reason, then the placeholder left as written.
        // The check is isNull, not isEmpty, so an empty but non-null reason still replaces
        // "{reason}", while the null QString passed for a failure without a reason leaves it
        // visible.
        if (value != values.end())
            filled += value->second;
        else if (name == QStringLiteral("reason") && !reason.isNull())
            filled += reason;
        else
            filled += match.captured();
        from = match.capturedEnd();
    }
    // Appends the text after the last match; with no match at all, the whole text is returned
    // unchanged.
    return filled + text.mid(from);
}

} // namespace

// Relies on the order proven by the static_asserts above, so the lookup is one array access with
// no search.
std::string_view failureKey(FailureCode code) { return kKeys[std::size_t(code)].second; }

QString failureText(const Failure &failure, const S &strings) {
    // Only Russian takes the substitute, and it is worded whole, its own args and reason included;
    // in English the code's own text is used. This is how the helper's own words reach Russian
    // users.
    if (failure.russian && strings.language() == S::Language::Ru) return failureText(*failure.russian, strings);
    const std::string_view key = failureKey(failure.code);
    // Keys are ASCII, so Latin-1 decoding is exact. Example: ServiceUnreachable with the reason
    // NetworkTimeout, in English, gives "Server unreachable (timed out)".
    return fill(strings.t(QString::fromLatin1(key.data(), qsizetype(key.size()))), failure.args,
                failure.reason ? failureText(*failure.reason, strings) : QString());
}

QString russianText(const Failure &failure) { return failureText(failure, S::of({})); }

// Order: a coded failure wins; then status 0, no prefix or no code fall back to the service's
// message; only then is a key tried. With prefix "promo_err_" and code "expired", the key
// "promo_err_expired" gives "Promo code has expired".
QString failureText(const ApiException &failure, const S &strings, std::string_view keyPrefix) {
    if (failure.failure) return failureText(*failure.failure, strings);
    if (failure.status == 0 || keyPrefix.empty() || !failure.code) return failure.message;
    const QString key = QString::fromUtf8(keyPrefix.data(), qsizetype(keyPrefix.size())) + *failure.code;
    return strings.has(key) ? strings.t(key) : failure.message;
}

QString failureText(const VpnException &failure, const S &strings) {
    // A reason key gives a line of its own rather than connect_failed. For example, key
    // netd_needed with reasonKey netd_why_not_running gives "System-wide mode needs the velto-netd
    // service: it is not running".
    if (!failure.reasonKey.isEmpty()) {
        return strings.t(failure.key).replace(QStringLiteral("{reason}"), strings.t(failure.reasonKey));
    }
    // The values are filled without a reason, so any "{reason}" in the key's text stays literal
    // before the whole thing goes into connect_failed's "{reason}".
    QString reason = failure.failure         ? failureText(*failure.failure, strings)
                     : failure.key.isEmpty() ? failure.message
                                             : fill(strings.t(failure.key), failure.values);
    return strings.t(u"connect_failed").replace(QStringLiteral("{reason}"), reason);
}

// The order matters. ApiException is tried first, with no key prefix, so it yields its coded
// failure or its message. Any other CodedFailure with a failure comes next, and a VpnException
// gives its bare message here, not the connect_failed wording. Anything else falls back to what(),
// read as UTF-8.
QString failureText(const std::exception &failure, const S &strings) {
    if (auto *api = dynamic_cast<const ApiException *>(&failure)) return failureText(*api, strings);
    if (auto *coded = dynamic_cast<const CodedFailure *>(&failure); coded && coded->failure)
        return failureText(*coded->failure, strings);
    if (auto *vpn = dynamic_cast<const VpnException *>(&failure)) return vpn->message;
    return QString::fromUtf8(failure.what());
}

} // namespace velto
