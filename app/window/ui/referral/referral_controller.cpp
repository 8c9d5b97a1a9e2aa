/*
 * Builds the referral page's texts from the fetched ReferralInfo and hands the user's link to
 * Telegram's share page or to the clipboard. fetch() replaces info_ and emits infoChanged(), which
 * every property follows.
 */
#include "ui/referral/referral_controller.h"

#include <QUrlQuery>

#include <cmath>

namespace velto {

QString ReferralController::how() const {
    return t(u"ref_how").replace(QStringLiteral("{p}"), QString::number(info_.commissionPercent));
}

QString ReferralController::earnings(const ReferralInfo &info, const S &strings) {
    // Days are shown only when some were earned and no roubles: 3 days with 0 roubles gives the
    // days text, 3 days with 151.4 roubles gives "151 ₽".
    if (info.totalEarningsDays >= 1 && info.totalEarningsRubles == 0)
        return strings.t(u"ref_earned_days").replace(QStringLiteral("{days}"), QString::number(info.totalEarningsDays));
    return QString::number(std::llround(info.totalEarningsRubles)) + QStringLiteral(" ₽");
}

QUrl ReferralController::shareUrl(const QString &shortHost, const QString &link, const S &strings) {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(shortHost);
    url.setPath(QStringLiteral("/share/url"));
    // Each value percent-encoded as a query component: "&", "=", "+", "#" and spaces included.
    const auto component = [](const QString &value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); };
    // A link such as "a&b" goes in as "a%26b", so it stays one `url` parameter and cannot start
    // another.
    url.setQuery(QStringLiteral("url=") + component(link) + QStringLiteral("&text=") +
                     component(strings.t(u"ref_share_text")),
                 QUrl::StrictMode);
    return url;
}

Task<> ReferralController::fetch() {
    QPointer<ReferralController> self(this);
    ReferralInfo answer = co_await context()->account().referral();
    // An answer that arrives after the page is gone is dropped.
    if (!self) co_return;
    info_ = std::move(answer);
    emit infoChanged();
}

void ReferralController::share() {
    // Without a link or a context nothing opens.
    if (info_.link.isEmpty() || !context()) return;
    context()->openUrl()(
        shareUrl(context()->settings().tgShortHost, info_.link, S::of(state() ? state()->language() : QString())));
}

void ReferralController::copy() {
    if (info_.link.isEmpty() || !context()) return;
    context()->copyText()(info_.link);
    // The notice confirms the copy, since the clipboard shows nothing by itself.
    emit notice(t(u"ref_copied"));
}

} // namespace velto
