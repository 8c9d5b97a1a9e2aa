/*
 * Turns an account-service failure into user text: a localized string keyed by prefix plus code
 * when one exists, else the service's message.
 */
#include "format/failure_text.h"

namespace velto {

QString failureText(const ApiException &failure, const S &strings, std::string_view keyPrefix) {
    if (failure.status == 0 || keyPrefix.empty() || !failure.code) return failure.message;
    const QString key = QString::fromUtf8(keyPrefix.data(), qsizetype(keyPrefix.size())) + *failure.code;
    return strings.has(key) ? strings.t(key) : failure.message;
}

} // namespace velto
