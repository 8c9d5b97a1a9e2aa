/*
 * Turns state changes into desktop notifications sent through the notifier. Every change checks
 * the location suggestion and the subscription's end, and a dropped tunnel is announced from its
 * own signal. The last suggestion announced is kept in memory. The end date announced is kept in
 * the saved desktop preferences, so it is remembered across starts. today_ is the only source of
 * the current date.
 */
#include "tray/desktop_notices.h"

#include "l10n/strings.h"
#include "theme/flags.h"

#include <cstdlib>

namespace velto {

DesktopNotices::DesktopNotices(AppState &state, Notifier &notifier, std::function<QDate()> today, QObject *parent)
    : QObject(parent), state_(state), notifier_(notifier), today_(std::move(today)) {
    connect(&state_, &AppState::changed, this, &DesktopNotices::onChanged);
    connect(&state_.connection(), &ConnectionState::tunnelDropped, this, &DesktopNotices::onDropped);
}

void DesktopNotices::onChanged() {
    checkSuggestion();
    checkEnding();
}

void DesktopNotices::onDropped() {
    if (!state_.prefs().desktop.notifyDrop) return;
    const S s = S::of(state_.language());
    // Without a current location, {name} in the body becomes empty text.
    const QString name =
        state_.connection().location() ? splitFlag(state_.connection().location()->name).name : QString();
    notifier_.notify(s.t(u"notice_drop_title"), s.t(u"notice_drop_body").replace(QStringLiteral("{name}"), name));
}

void DesktopNotices::checkSuggestion() {
    const std::optional<Location> &suggestion = state_.connection().suggestion();
    // Clearing on no suggestion lets the same location be announced again when it is suggested
    // anew.
    if (!suggestion) {
        suggested_.clear();
        return;
    }
    if (suggestion->name == suggested_) return;
    // Remembered even with the switch off, so turning the switch on later does not announce a
    // suggestion already seen.
    suggested_ = suggestion->name;
    if (!state_.prefs().desktop.notifySuggestion) return;
    const S s = S::of(state_.language());
    notifier_.notify(s.t(u"notice_suggest_title"),
                     s.t(u"notice_suggest_body").replace(QStringLiteral("{name}"), splitFlag(suggestion->name).name));
}

void DesktopNotices::checkEnding() {
    const std::optional<Subscription> &sub = state_.subscription();
    if (!state_.loggedIn() || !sub || !sub->isActive || sub->isFrozen() || sub->daysLeft > kEndingWithinDays) return;
    DesktopPrefs prefs = state_.prefs().desktop;
    if (!prefs.notifyEnding) return;
    // The service gives days left, not the end: the same end seen a day later may come out a
    // day apart, so a day either way counts as the one already announced.
    const QDate end = today_().addDays(sub->daysLeft);
    const QDate announced = QDate::fromString(prefs.endingNoticeFor, Qt::ISODate);
    // For example, if the saved end and the end computed now are one day apart, daysTo gives 1 and
    // nothing is shown. At two days apart the end is announced again and saved.
    if (announced.isValid() && std::abs(announced.daysTo(end)) <= 1) return;
    prefs.endingNoticeFor = end.toString(Qt::ISODate);
    const S s = S::of(state_.language());
    notifier_.notify(s.t(u"notice_ending_title"),
                     s.t(u"notice_ending_body").replace(QStringLiteral("{days}"), QString::number(sub->daysLeft)));
    startDetached(state_.setDesktopPrefs(prefs), "saving preferences");
}

} // namespace velto
