/*
 * Turns the connection part of the shared state into the texts, tones and flags that the home
 * tab's top binds to, and hands its buttons on to the state as detached tasks. Every getter reads
 * the state afresh and falls back to an empty or neutral value when there is no state. The
 * one-second timer only re-emits clockChanged, so the elapsed time is recomputed from
 * connectedSince on each tick rather than counted up.
 */
#include "ui/home/connection_hero.h"

#include "format/format.h"
#include "theme/flags.h"

#include <algorithm>

namespace velto {

ConnectionHero::ConnectionHero(QObject *parent) : StateView(parent) {
    clock_.setInterval(1000);
    connect(&clock_, &QTimer::timeout, this, &ConnectionHero::clockChanged);
}

// Starting a QTimer that is already active restarts it, so the check keeps the ticks one second
// apart across state changes. The emit refreshes the clock text at once, including when it turns
// empty.
void ConnectionHero::onStateChanged() {
    // The clock's timer lives only while the clock shows.
    if (showClock() && !clock_.isActive()) clock_.start();
    if (!showClock()) clock_.stop();
    emit clockChanged();
}

QString ConnectionHero::clockText(qint64 seconds) {
    // A start time later than the current time gives a negative count, which reads as 00:00:00.
    // Example: 97509 seconds is 27 h 5 min 9 s, so 27:05:09. Hours above 99 grow past two digits.
    seconds = std::max<qint64>(seconds, 0);
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

bool ConnectionHero::connected() const { return state() && state()->connection().vpnState() == VpnState::Connected; }

bool ConnectionHero::busy() const {
    // Without a state the button counts as idle, not busy.
    const VpnState s = state() ? state()->connection().vpnState() : VpnState::Disconnected;
    return s == VpnState::Connecting || s == VpnState::Disconnecting;
}

QString ConnectionHero::buttonLabel() const { return t(connected() ? u"disconnect" : u"connect"); }

QString ConnectionHero::statusText() const {
    if (connected()) return t(u"connected");
    if (state() && state()->connection().vpnState() == VpnState::Connecting) return t(u"connecting");
    return t(u"disconnected");
}

Tone ConnectionHero::statusTone() const { return connected() ? Tone::Success : Tone::Normal; }

QString ConnectionHero::modeText() const {
    const std::optional<ConnectionMode> mode = state() ? state()->connection().connectionMode() : std::nullopt;
    // Empty when no mode is known or the formatter has no text for it, so no half-filled line
    // shows.
    if (!mode) return {};
    const QString text = format::connectionMode(*mode, S::of(state()->language()));
    return text.isEmpty() ? QString() : t(u"mode_line").replace(QStringLiteral("{mode}"), text);
}

// The SOCKS mode leaves every program that does not use the proxy outside the tunnel.
Tone ConnectionHero::modeTone() const {
    const bool socks = state() && state()->connection().connectionMode() &&
                       state()->connection().connectionMode()->tunnel == TunnelMode::Socks;
    return socks ? Tone::Warning : Tone::Normal;
}

bool ConnectionHero::showClock() const { return connected() && state()->connection().connectedSince().has_value(); }

QString ConnectionHero::clockText() const {
    if (!showClock()) return {};
    return clockText(state()->connection().connectedSince()->secsTo(QDateTime::currentDateTime()));
}

QString ConnectionHero::probeText() const {
    if (!state()) return {};
    // A running check takes precedence over the last result. A result where no probe succeeded
    // reads as a failure, and one without an average still reads as a success, with a dash in
    // place of the milliseconds.
    if (state()->connection().checking()) return t(u"probe_checking");
    const std::optional<CheckResult> &probe = state()->connection().lastCheck();
    if (!probe) return {};
    if (probe->okCount == 0) return t(u"probe_fail");
    const QString ms = probe->avgMs ? QString::number(*probe->avgMs) : QStringLiteral("—");
    return t(u"probe_ok").replace(QStringLiteral("{ms}"), ms);
}

Tone ConnectionHero::probeTone() const {
    // Warns only in the case where probeText says the check failed: no check running and none of
    // the last probes succeeded.
    const bool failed = state() && !state()->connection().checking() && state()->connection().lastCheck() &&
                        state()->connection().lastCheck()->okCount == 0;
    return failed ? Tone::Warning : Tone::Normal;
}

QString ConnectionHero::switchLabel() const {
    if (!state() || !state()->connection().suggestion()) return {};
    return t(u"probe_switch")
        .replace(QStringLiteral("{name}"), splitFlag(state()->connection().suggestion()->name).name);
}

bool ConnectionHero::showCheck() const {
    // The check button hides while a switch is offered or a check runs.
    return state() && !state()->connection().suggestion() && !state()->connection().checking();
}

bool ConnectionHero::hasLocation() const { return state() && state()->connection().location().has_value(); }

QString ConnectionHero::locationName() const {
    return hasLocation() ? splitFlag(state()->connection().location()->name).name : QString();
}

QString ConnectionHero::locationFlag() const {
    return hasLocation() ? splitFlag(state()->connection().location()->name).code.value_or(QString()) : QString();
}

bool ConnectionHero::offline() const { return state() && state()->offline(); }

QString ConnectionHero::errorText() const { return state() ? state()->errorText() : QString(); }

bool ConnectionHero::internetBlocked() const { return state() && state()->connection().internetBlocked(); }

QString ConnectionHero::blockedText() const { return internetBlocked() ? t(u"internet_blocked") : QString(); }

void ConnectionHero::unblock() {
    if (state()) startDetached(state()->disconnect(), "unblock button");
}

void ConnectionHero::toggle() {
    // Presses during connecting or disconnecting are ignored.
    if (state() && !busy()) startDetached(state()->toggle(), "connect button");
}

void ConnectionHero::checkConnection() {
    if (!state()) return;
    // The lambda wraps the state's check in a Task<> of its own for startDetached.
    auto check = [](AppState *s) -> Task<> { co_await s->checkConnection(); };
    startDetached(check(state()), "connection check");
}

void ConnectionHero::applySuggestion() {
    if (state()) startDetached(state()->applySuggestion(), "switch to the suggested location");
}

} // namespace velto
