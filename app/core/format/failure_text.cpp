#include "format/failure_text.h"

namespace velto {

QString failureText(const ApiException &failure, const S &strings, std::string_view keyPrefix) {
    if (failure.status == 0 || keyPrefix.empty() || !failure.code) return failure.message;
    const QString key = QString::fromUtf8(keyPrefix.data(), qsizetype(keyPrefix.size())) + *failure.code;
    return strings.has(key) ? strings.t(key) : failure.message;
}

QString failureReason(const std::exception &failure) {
    if (auto *vpn = dynamic_cast<const VpnException *>(&failure)) return vpn->message;
    if (auto *api = dynamic_cast<const ApiException *>(&failure)) return api->message;
    return QString::fromUtf8(failure.what());
}

QString failureText(const VpnException &failure, const S &strings) {
    if (!failure.reasonKey.isEmpty()) {
        return strings.t(failure.key).replace(QStringLiteral("{reason}"), strings.t(failure.reasonKey));
    }
    QString reason = failure.key.isEmpty() ? failure.message : strings.t(failure.key);
    if (!failure.key.isEmpty()) {
        for (const auto &[name, value] : failure.values)
            reason.replace(QLatin1Char('{') + name + QLatin1Char('}'), value);
    }
    return strings.t(u"connect_failed").replace(QStringLiteral("{reason}"), reason);
}

} // namespace velto
