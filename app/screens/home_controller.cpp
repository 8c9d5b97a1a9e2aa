/*
 * Derives everything the home screen shows from the AppState reached through the context. Each
 * getter reads the state afresh, so one changed signal, relayed from AppState::changed, makes QML
 * reread them all. A one-second timer emits clockChanged only while the connection clock is shown.
 * Actions start state coroutines detached, each labelled with a short name. With no context set,
 * the getters return empty text, false or a default colour.
 */
#include "screens/home_controller.h"

#include "api/api_exception.h"
#include "api/models.h"
#include "l10n/strings.h"
#include "theme/theme.h"
#include "widgets/flags.h"

#include <QVariantMap>

#include <cmath>

namespace velto {
namespace {

// A default palette built once; the colour getters pick from it.
const Palette kPalette;

} // namespace

HomeController::HomeController(QObject *parent) : QObject(parent) {
    // A tick only emits clockChanged. The clock text is recomputed from connectedSince, so late or
    // missed ticks cause no drift.
    clock_.setInterval(1000);
    connect(&clock_, &QTimer::timeout, this, &HomeController::clockChanged);
}

void HomeController::setContext(AppContext *context) {
    if (context_ == context) return;
    // Drops every connection from the old state to this object, so the old context's changes stop
    // reaching it.
    if (context_) disconnect(&context_->state(), nullptr, this, nullptr);
    context_ = context;
    if (context_) connect(&context_->state(), &AppState::changed, this, &HomeController::onStateChanged);
    // Runs also when the context becomes null, so the timer stops and QML rereads every property.
    onStateChanged();
    emit contextChanged();
}

void HomeController::onStateChanged() {
    // The clock's timer lives only while the clock shows.
    if (showClock() && !clock_.isActive()) clock_.start();
    // Also stops on a disconnect or when the start time is lost.
    if (!showClock()) clock_.stop();
    // Both signals fire, so the clock text appears or empties at once instead of on the next tick.
    emit changed();
    emit clockChanged();
}

void HomeController::setSelectedTab(int tab) {
    // Four tabs, 0 to 3. An out-of-range value or the current tab is ignored without a signal.
    if (tab < 0 || tab > 3 || tab == selectedTab_) return;
    selectedTab_ = tab;
    emit selectedTabChanged();
}

QString HomeController::t(QStringView key) const {
    // Without a state the language passed is empty.
    return S::of(state() ? state()->language() : QString()).t(key);
}

QString HomeController::clockText(qint64 seconds) {
    // A negative span, from a start time later than now, shows 00:00:00. Example: 97509 seconds
    // gives 97509/3600 = 27, 1625 % 60 = 5 and 9, so "27:05:09".
    seconds = std::max<qint64>(seconds, 0);
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// --- connect button, status, clock ------------------------------------------------------

bool HomeController::connected() const { return state() && state()->vpnState() == VpnState::Connected; }

bool HomeController::busy() const {
    // With no state this counts as Disconnected, so not busy.
    const VpnState s = state() ? state()->vpnState() : VpnState::Disconnected;
    return s == VpnState::Connecting || s == VpnState::Disconnecting;
}

QString HomeController::buttonLabel() const { return t(connected() ? u"disconnect" : u"connect"); }

QString HomeController::statusText() const {
    if (connected()) return t(u"connected");
    if (state() && state()->vpnState() == VpnState::Connecting) return t(u"connecting");
    // Disconnecting and every state other than Connected and Connecting read as disconnected.
    return t(u"disconnected");
}

QColor HomeController::statusColor() const { return connected() ? kPalette.success : kPalette.mainText; }

// The other clock code dereferences connectedSince only after this check.
bool HomeController::showClock() const { return connected() && state()->connectedSince().has_value(); }

QString HomeController::clockText() const {
    if (!showClock()) return {};
    return clockText(state()->connectedSince()->secsTo(QDateTime::currentDateTime()));
}

// --- probe line ---------------------------------------------------------------------------

QString HomeController::probeText() const {
    if (!state()) return {};
    // A running check wins, so an old result is not shown meanwhile. Otherwise: no result gives
    // empty text, zero successes the failure text, and else the average in milliseconds, or a dash
    // when there is none.
    if (state()->probing()) return t(u"probe_checking");
    const std::optional<ProbeResult> &probe = state()->probe();
    if (!probe) return {};
    if (probe->okCount == 0) return t(u"probe_fail");
    const QString ms = probe->avgMs ? QString::number(*probe->avgMs) : QStringLiteral("—");
    return t(u"probe_ok").replace(QStringLiteral("{ms}"), ms);
}

QColor HomeController::probeColor() const {
    // Warning colour exactly when the failure text is shown.
    const bool failed = state() && !state()->probing() && state()->probe() && state()->probe()->okCount == 0;
    return failed ? kPalette.warning : kPalette.secondaryText;
}

QString HomeController::switchLabel() const {
    if (!state() || !state()->suggestion()) return {};
    // Only the name part of the suggested location, without its flag.
    return t(u"probe_switch").replace(QStringLiteral("{name}"), splitFlag(state()->suggestion()->name).name);
}

// The check button shows only when no switch is suggested and no probe runs.
bool HomeController::showCheck() const { return state() && !state()->suggestion() && !state()->probing(); }

// --- location card, messages ----------------------------------------------------------------

bool HomeController::hasLocation() const { return state() && state()->location().has_value(); }

QString HomeController::locationName() const {
    return hasLocation() ? splitFlag(state()->location()->name).name : QString();
}

QString HomeController::locationFlag() const {
    // Empty when the name carries no flag code.
    return hasLocation() ? splitFlag(state()->location()->name).code.value_or(QString()) : QString();
}

bool HomeController::offline() const { return state() && state()->offline(); }

QString HomeController::errorText() const { return state() ? state()->errorText() : QString(); }

// --- subscription card ------------------------------------------------------------------------

bool HomeController::active() const {
    return state() && state()->subscription() && state()->subscription()->isActive;
}

bool HomeController::frozen() const { return active() && state()->subscription()->isFrozen(); }

// Frozen subscriptions never count as ending. Example: 3 days left counts, 4 does not.
bool HomeController::endsSoon() const { return active() && !frozen() && state()->subscription()->daysLeft <= 3; }

bool HomeController::trialOffered() const {
    const std::optional<TrialInfo> &trial = state() ? state()->trial() : std::nullopt;
    // A trial that needs payment is not offered here.
    return trial && trial->isAvailable && !trial->requiresPayment;
}

QString HomeController::subTitle() const {
    if (!active()) return t(u"no_sub");
    const Subscription &sub = *state()->subscription();
    if (sub.isTrial) return t(u"trial");
    // Fallback title when the service gives no tariff name.
    return sub.tariffName.value_or(QStringLiteral("Velto VPN"));
}

QString HomeController::subLine() const {
    // A frozen subscription shows its thaw time instead of the days left.
    if (frozen()) {
        const QString when = state()->subscription()->frozenUntil->toLocalTime().toString(QStringLiteral("dd.MM HH:mm"));
        return t(u"frozen_until").replace(QStringLiteral("{date}"), when);
    }
    if (active()) {
        const Subscription &sub = *state()->subscription();
        // The service's own display text is preferred; the number of days serves when it is empty.
        return t(u"days_left") + QStringLiteral(": ") +
               (sub.timeLeftDisplay.isEmpty() ? QString::number(sub.daysLeft) : sub.timeLeftDisplay);
    }
    return trialOffered() ? t(u"trial_hint") : QString();
}

QColor HomeController::subBorder() const { return endsSoon() ? kPalette.warning : kPalette.outline; }

HomeController::SubButton HomeController::subButton() const {
    // Order matters: the trial button only without an active subscription, and the filled renew
    // before the tonal one. Examples: active with 2 days left gives RenewFilled, with 10 days
    // RenewTonal, inactive without a trial GetSub.
    if (!active() && trialOffered()) return SubButton::Trial;
    if (endsSoon()) return SubButton::RenewFilled;
    if (active()) return SubButton::RenewTonal;
    return SubButton::GetSub;
}

QString HomeController::subButtonText() const {
    switch (subButton()) {
    case SubButton::Trial:
        // Reached only when trialOffered held, which requires the trial to be present.
        return t(u"trial_get").replace(QStringLiteral("{days}"), QString::number(state()->trial()->durationDays));
    case SubButton::RenewFilled:
    case SubButton::RenewTonal:
        return t(u"renew");
    case SubButton::GetSub:
        break;
    }
    // GetSub, and any value outside the enum, ends here.
    return t(u"get_sub");
}

// --- traffic block ------------------------------------------------------------------------------

std::optional<TrafficUsage> HomeController::usage() const {
    if (!state()) return std::nullopt;
    // A fresh traffic reading takes precedence over the figure carried by the subscription.
    if (state()->traffic()) return state()->traffic();
    if (state()->subscription()) return state()->subscription()->traffic;
    return std::nullopt;
}

bool HomeController::showTraffic() const {
    const std::optional<TrafficUsage> u = usage();
    // Traffic shows only for an active subscription whose usage is displayable.
    return active() && u && u->isDisplayable();
}

bool HomeController::trafficUnlimited() const {
    const std::optional<TrafficUsage> u = usage();
    return u && u->isUnlimited();
}

bool HomeController::trafficLoading() const { return state() && state()->trafficLoading(); }

// One decimal, a trailing ".0" dropped, a decimal comma in Russian.
QString HomeController::gb(double amount) const {
    // Example: 12.04 gives "12.0" and then "12"; 2.46 gives "2.5", or "2,5" in Russian.
    QString text = QString::number(amount, 'f', 1);
    if (text.endsWith(QStringLiteral(".0"))) text.chop(2);
    if (state() && state()->language() == QStringLiteral("ru")) text.replace(u'.', u',');
    return text;
}

QString HomeController::usageText() const {
    const std::optional<TrafficUsage> u = usage();
    if (!u) return {};
    // A missing used or limit figure shows as 0.
    return t(u"traffic_usage")
        .replace(QStringLiteral("{used}"), gb(u->usedGb.value_or(0)))
        .replace(QStringLiteral("{limit}"), gb(u->limitGb.value_or(0)));
}

double HomeController::progress() const {
    const std::optional<TrafficUsage> u = usage();
    return u ? u->progress() : 0;
}

QString HomeController::progressValue() const {
    // Example: progress 0.834 gives lround(83.4) = 83, so "83%".
    return QString::number(std::lround(progress() * 100)) + QStringLiteral("%");
}

QColor HomeController::trafficColor() const {
    const double p = progress();
    // Example: 0.85 is warning, 0.93 danger, 0.5 primary.
    if (p >= 0.9) return kPalette.danger;
    if (p >= 0.8) return kPalette.warning;
    return kPalette.primary;
}

QString HomeController::remainingText() const {
    const std::optional<TrafficUsage> u = usage();
    if (!u) return {};
    // The same 0.8 threshold switches the text; the colour below follows it.
    return t(progress() >= 0.8 ? u"traffic_near_limit" : u"traffic_remaining")
        .replace(QStringLiteral("{amount}"), gb(u->remainingGb()));
}

QColor HomeController::remainingColor() const { return progress() >= 0.8 ? trafficColor() : kPalette.secondaryText; }

// --- other tabs, app bar ---------------------------------------------------------------------------

QVariantList HomeController::locations() const {
    QVariantList out;
    if (!state()) return out;
    // Indexed by the kind's integer value, so this table's order must match that enum's order.
    static const char *const kKinds[] = {"auto", "country", "whitelist", "awg"};
    for (const Location &l : state()->locations()) {
        const SplitFlag split = splitFlag(l.name);
        out.append(QVariantMap{{QStringLiteral("title"), split.name},
                               {QStringLiteral("flag"), split.code.value_or(QString())},
                               {QStringLiteral("description"), l.serverDescription},
                               {QStringLiteral("kind"), QString::fromLatin1(kKinds[static_cast<int>(l.kind)])},
                               {QStringLiteral("current"), state()->location() && state()->location()->name == l.name}});
    }
    return out;
}

// Locations can be picked only when fully disconnected.
bool HomeController::locationsEnabled() const { return state() && state()->vpnState() == VpnState::Disconnected; }
bool HomeController::autoConnect() const { return state() && state()->autoConnect(); }
bool HomeController::adblock() const { return state() && state()->adblock(); }
bool HomeController::hasReferral() const { return state() && state()->me() && state()->me()->referralCode; }
bool HomeController::supportUnread() const { return state() && state()->supportUnread(); }
QString HomeController::supportTooltip() const { return t(supportUnread() ? u"support_new_reply" : u"support"); }

// --- actions --------------------------------------------------------------------------------------------

void HomeController::toggle() {
    // Taps while connecting or disconnecting are ignored, so toggles never overlap.
    if (state() && !busy()) startDetached(state()->toggle(), "connect button");
}

void HomeController::selectLocation(int index) {
    // Out-of-range indexes are ignored.
    if (!state() || !locationsEnabled() || index < 0 || index >= int(state()->locations().size())) return;
    // A copy, so the value handed to select does not refer into the list.
    const Location chosen = state()->locations()[index];
    state()->select(chosen);
}

void HomeController::refresh() {
    if (state()) startDetached(state()->refresh(), "refresh");
}

void HomeController::activateTrial() {
    if (!state()) return;
    // Captureless, with the state as a parameter: the parameter lives in the coroutine frame,
    // while the lambda object ends when this function returns.
    auto activate = [](AppState *s) -> Task<> { co_await s->activateTrial(); };
    startDetached(activate(state()), "trial");
}

Task<> HomeController::runRefreshTraffic() {
    // Checked after the await, since the screen may be gone by then.
    QPointer<HomeController> self(this);
    AppState *s = state();
    if (!s) co_return;
    QString failureKey;
    try {
        co_await s->refreshTraffic();
    } catch (const ApiException &failure) {
        // 429 gets the rate-limit text; any other service refusal or runtime error gets the
        // general failure text. Other exceptions pass on to startDetached.
        failureKey = failure.status == 429 ? QStringLiteral("traffic_refresh_limited")
                                           : QStringLiteral("traffic_refresh_failed");
    } catch (const std::runtime_error &) {
        failureKey = QStringLiteral("traffic_refresh_failed");
    }
    // A notice only for a failure and only if the controller still exists.
    if (self && !failureKey.isEmpty()) emit self->notice(self->t(failureKey));
}

void HomeController::refreshTraffic() { startDetached(runRefreshTraffic(), "traffic refresh"); }

void HomeController::checkConnection() {
    if (!state()) return;
    auto check = [](AppState *s) -> Task<> { co_await s->checkConnection(); };
    startDetached(check(state()), "connection check");
}

void HomeController::applySuggestion() {
    if (state()) startDetached(state()->applySuggestion(), "switch to the suggested location");
}

void HomeController::setAutoConnect(bool value) {
    if (state()) startDetached(state()->setAutoConnect(value), "auto-connect switch");
}

void HomeController::setAdblock(bool value) {
    if (state()) startDetached(state()->setAdblock(value), "ad-blocking switch");
}

void HomeController::supportOpening() {
    if (state()) startDetached(state()->supportOpened(), "support opened");
}

void HomeController::supportClosed() {
    if (!state()) return;
    auto closed = [](AppState *s) -> Task<> {
        // A support check runs first, then the same step as on opening.
        co_await s->checkSupport();
        co_await s->supportOpened();
    };
    startDetached(closed(state()), "support closed");
}

} // namespace velto
