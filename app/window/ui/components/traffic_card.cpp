/*
 * Turns the traffic the state shows into the card's texts, progress and tones, and recounts it on
 * request. Every getter reads shownTraffic() afresh. Without a state or figures, each falls back
 * to empty text or zero progress. refresh() starts runRefresh() detached, and a failed recount
 * becomes a notice instead of an error.
 */
#include "ui/components/traffic_card.h"

#include "api/api_exception.h"
#include "format/format.h"

#include <QPointer>

#include <cmath>

namespace velto {

bool TrafficCardModel::shown() const {
    // Hidden without an active subscription, even when figures exist.
    if (!state() || !state()->subscription() || !state()->subscription()->isActive) return false;
    const std::optional<TrafficUsage> usage = state()->shownTraffic();
    return usage && usage->isDisplayable();
}

bool TrafficCardModel::unlimited() const {
    const std::optional<TrafficUsage> usage = state() ? state()->shownTraffic() : std::nullopt;
    return usage && usage->isUnlimited();
}

bool TrafficCardModel::loading() const { return state() && state()->trafficLoading(); }

QString TrafficCardModel::gb(double amount) const {
    return format::gigabytes(amount, state() ? state()->language() : QString());
}

QString TrafficCardModel::usageText() const {
    const std::optional<TrafficUsage> usage = state() ? state()->shownTraffic() : std::nullopt;
    if (!usage) return {};
    // Missing used or limit figures print as zero.
    return t(u"traffic_usage")
        .replace(QStringLiteral("{used}"), gb(usage->usedGb.value_or(0)))
        .replace(QStringLiteral("{limit}"), gb(usage->limitGb.value_or(0)));
}

double TrafficCardModel::progress() const {
    const std::optional<TrafficUsage> usage = state() ? state()->shownTraffic() : std::nullopt;
    return usage ? usage->progress() : 0;
}

QString TrafficCardModel::progressValue() const {
    // Rounded to a whole percent: progress 0.846 gives 84.6, shown as 85%.
    return QString::number(std::lround(progress() * 100)) + QStringLiteral("%");
}

Tone TrafficCardModel::tone() const {
    const double p = progress();
    // Checked from the top: 0.95 is danger, 0.85 warning, 0.79 normal.
    if (p >= 0.9) return Tone::Danger;
    if (p >= 0.8) return Tone::Warning;
    return Tone::Normal;
}

QString TrafficCardModel::remainingText() const {
    const std::optional<TrafficUsage> usage = state() ? state()->shownTraffic() : std::nullopt;
    if (!usage) return {};
    // From 80 % the line switches to the near-limit text and, through remainingTone(), takes the
    // same tone as the bar.
    return t(progress() >= 0.8 ? u"traffic_near_limit" : u"traffic_remaining")
        .replace(QStringLiteral("{amount}"), gb(usage->remainingGb()));
}

Tone TrafficCardModel::remainingTone() const { return progress() >= 0.8 ? tone() : Tone::Normal; }

Task<> TrafficCardModel::runRefresh() {
    // The guard is taken before the await so that a card destroyed meanwhile is not used
    // afterwards.
    QPointer<TrafficCardModel> self(this);
    AppState *s = state();
    if (!s) co_return;
    QString failureKey;
    try {
        co_await s->refreshTraffic();
    } catch (const ApiException &failure) {
        // Status 429 gets its own text; every other service failure and any runtime error share
        // the general one.
        failureKey = failure.status == 429 ? QStringLiteral("traffic_refresh_limited")
                                           : QStringLiteral("traffic_refresh_failed");
    } catch (const std::runtime_error &) {
        failureKey = QStringLiteral("traffic_refresh_failed");
    }
    // An empty key means the recount went through, so no notice is sent.
    if (self && !failureKey.isEmpty()) emit self->notice(self->t(failureKey));
}

void TrafficCardModel::refresh() { startDetached(runRefresh(), "traffic refresh"); }

} // namespace velto
