/*
 * Fetches a server status snapshot, keeps it with a phase, and derives the headline, tone, lines
 * and flat row list the page binds to. contextSet() builds a feed from the settings unless
 * setFeed() gave one, then calls refresh(). refresh() bumps generation_ and starts load(), which
 * drops any answer from an older generation. Every property reads snapshot_ and is announced by
 * snapshotChanged().
 */
#include "ui/server_status/server_status_controller.h"

#include "format/format.h"

#include <QUrl>
#include <QVariantMap>

namespace velto {

ServerStatusController::~ServerStatusController() {
    // Only a feed this page built is closed; a fetch given through setFeed() has no feed_.
    if (feed_) feed_->close();
}

void ServerStatusController::contextSet() {
    // A fetch given before the context stays; the built one captures a raw pointer to feed_, which
    // lives as long as the controller.
    if (!fetch_) {
        feed_ = std::make_unique<ServerStatusApi>(QUrl(context()->settings().statusUrl), context()->settings().caFile);
        fetch_ = [feed = feed_.get()] { return feed->fetch(); };
    }
    refresh();
}

void ServerStatusController::refresh() {
    // Before the context there is nothing to fetch from.
    if (!fetch_) return;
    // The old snapshot stays until an answer replaces it; only the phase turns to Loading.
    phase_ = Phase::Loading;
    emit snapshotChanged();
    // Two quick refreshes start loads 1 and 2; if load 1 answers last, its generation no longer
    // matches and it is ignored.
    startDetached(load(++generation_), "server status");
}

Task<> ServerStatusController::load(int generation) {
    QPointer<ServerStatusController> self(this);
    std::optional<ServerStatusSnapshot> answer;
    try {
        answer = co_await fetch_();
    } catch (const std::exception &) {
        // Unreachable, another status, not an object: the page says it could not load.
        answer.reset();
    }
    if (!self || generation != generation_) co_return;
    snapshot_ = std::move(answer);
    // A failure clears snapshot_, so every derived text turns empty and the rows vanish.
    phase_ = snapshot_ ? Phase::Ready : Phase::Failed;
    emit snapshotChanged();
}

bool ServerStatusController::partial() const {
    // Partial means fresh data with some directions unknown, or with no directions at all.
    return snapshot_ && !snapshot_->stale && (snapshot_->unknown() >= 1 || snapshot_->items().empty());
}

QString ServerStatusController::headline() const {
    if (!snapshot_) return {};
    if (snapshot_->stale) return t(u"status_stale");
    // With none down the headline is all-working or partial: down 0 with 2 unknown directions
    // gives the partial text.
    if (snapshot_->down <= 0) return t(partial() ? u"status_partial" : u"status_ok");
    return t(u"status_problems");
}

Tone ServerStatusController::stateTone() const {
    if (!snapshot_) return Tone::Normal;
    // Stale or partial data gives Warning before the down count is looked at; then none down is
    // Success and any down is Danger.
    if (snapshot_->stale || partial()) return Tone::Warning;
    return snapshot_->down <= 0 ? Tone::Success : Tone::Danger;
}

QString ServerStatusController::detailLine() const {
    if (!snapshot_) return {};
    if (snapshot_->stale) return t(u"status_no_fresh_data");
    // With 7 directions up of 9, {ok} becomes 7 and {total} 9.
    return t(u"status_count")
        .replace(QStringLiteral("{ok}"), QString::number(snapshot_->up()))
        .replace(QStringLiteral("{total}"), QString::number(snapshot_->total));
}

QString ServerStatusController::updatedLine() const {
    // The end of the year 9999 in seconds: later is no time a check was made, and its
    // milliseconds could overflow.
    constexpr std::int64_t kLatest = 253402300799;
    if (!snapshot_ || !snapshot_->updated || *snapshot_->updated > kLatest) return {};
    // The check's time is shown in the user's local time.
    const QDateTime when = QDateTime::fromSecsSinceEpoch(*snapshot_->updated).toLocalTime();
    return t(u"status_updated").replace(QStringLiteral("{time}"), format::dateTime(when));
}

QString ServerStatusController::groupTitle(const QString &title, const S &strings) {
    // The first two titles must match exactly; the white-list title by its start, so titles that
    // continue after it map too.
    if (title == QStringLiteral("Автоматический выбор")) return strings.t(u"status_auto_group");
    if (title == QStringLiteral("Страны")) return strings.t(u"status_countries");
    if (title.startsWith(QStringLiteral("Белые списки"))) return strings.t(u"status_whitelist");
    return title;
}

QVariantList ServerStatusController::rows() const {
    QVariantList list;
    if (!snapshot_) return list;
    const S strings = S::of(state() ? state()->language() : QString());
    for (const ServerStatusGroup &group : snapshot_->groups) {
        // An empty group gives no title row either.
        if (group.items.empty()) continue;
        list << QVariantMap{{QStringLiteral("kind"), QStringLiteral("title")},
                            {QStringLiteral("title"), groupTitle(group.title, strings)}};
        for (const ServerStatusItem &item : group.items) {
            // Any health other than Ok or Down gets the neutral tone and the no-data label.
            const Tone tone = item.health == ServerHealth::Ok     ? Tone::Success
                              : item.health == ServerHealth::Down ? Tone::Danger
                                                                  : Tone::Normal;
            const QStringView label = item.health == ServerHealth::Ok     ? u"status_working"
                                      : item.health == ServerHealth::Down ? u"status_interrupted"
                                                                          : u"status_no_data_short";
            list << QVariantMap{
                {QStringLiteral("kind"), QStringLiteral("item")},
                {QStringLiteral("name"), item.name},
                {QStringLiteral("health"), strings.t(label)},
                {QStringLiteral("tone"), QVariant::fromValue(tone)},
                {QStringLiteral("latency"),
                 item.ms ? QString::number(*item.ms) + QStringLiteral(" ") + strings.t(u"milliseconds") : QString()},
                {QStringLiteral("uptime"),
                 item.uptime ? QString::number(*item.uptime, 'f', 1) + QStringLiteral("%") : QString()},
                {QStringLiteral("last"), &item == &group.items.back()}};
        }
    }
    return list;
}

void ServerStatusController::openDetails() const {
    if (context()) context()->openUrl()(QUrl(context()->settings().statusPage).resolved(QUrl(QStringLiteral("/"))));
}

} // namespace velto
