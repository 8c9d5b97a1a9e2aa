/*
 * Maps the state's account flags and desktop preferences to the home screen's properties and sends
 * changes to the switches back to the state as detached tasks. The selected tab is the only value
 * this class keeps itself.
 */
#include "ui/home/home_controller.h"

namespace velto {

void HomeController::setSelectedTab(int tab) {
    // There are four tabs, 0 to 3. An index outside that range, or the current one, changes
    // nothing and emits nothing.
    if (tab < 0 || tab > 3 || tab == selectedTab_) return;
    selectedTab_ = tab;
    emit selectedTabChanged();
}

bool HomeController::autoConnect() const { return state() && state()->autoConnect(); }
bool HomeController::adblock() const { return state() && state()->adblock(); }
bool HomeController::hasReferral() const { return state() && state()->me() && state()->me()->referralCode; }
bool HomeController::supportUnread() const { return state() && state()->supportUnread(); }
QString HomeController::supportTooltip() const { return t(supportUnread() ? u"support_new_reply" : u"support"); }
// Without a state, these four desktop switches and the SOCKS fallback read as on, while the kill
// switch and LAN access below read as off.
bool HomeController::closeToTray() const { return !state() || state()->prefs().desktop.closeToTray; }
bool HomeController::notifyDrop() const { return !state() || state()->prefs().desktop.notifyDrop; }
bool HomeController::notifySuggestion() const { return !state() || state()->prefs().desktop.notifySuggestion; }
bool HomeController::notifyEnding() const { return !state() || state()->prefs().desktop.notifyEnding; }
bool HomeController::socksFallback() const { return !state() || state()->prefs().desktop.socksFallback; }
bool HomeController::killSwitch() const { return state() && state()->killSwitchShown(); }
bool HomeController::allowLan() const { return state() && state()->prefs().desktop.allowLan; }

bool HomeController::hasSystemWideMode() const {
#ifdef Q_OS_LINUX
    return true;
#else
    return false;
#endif
}

QString HomeController::socksFallbackHint() const {
    // The address put into the hint is the text of kAwgListen.
    return t(u"socks_fallback_hint").replace(QStringLiteral("{address}"), QString::fromLatin1(kAwgListen));
}

void HomeController::refresh() {
    if (state()) startDetached(state()->refresh(), "refresh");
}

void HomeController::setAutoConnect(bool value) {
    if (state()) startDetached(state()->setAutoConnect(value), "auto-connect switch");
}

void HomeController::setAdblock(bool value) {
    if (state()) startDetached(state()->setAdblock(value), "ad-blocking switch");
}

void HomeController::copyDiagnostics() {
    if (!context()) return;
    // copyText returns a callable that is given the report. The notice is emitted without checking
    // any result of the copy.
    context()->copyText()(context()->diagnostics());
    emit notice(t(u"diagnostics_copied"));
}

void HomeController::setDesktopSwitch(DesktopSwitch which, bool value) {
    if (!state()) return;
    // The whole current set is copied and sent back with one field changed, so the other switches
    // keep their stored values.
    DesktopPrefs prefs = state()->prefs().desktop;
    switch (which) {
    case DesktopSwitch::CloseToTray: prefs.closeToTray = value; break;
    case DesktopSwitch::NotifyDrop: prefs.notifyDrop = value; break;
    case DesktopSwitch::NotifySuggestion: prefs.notifySuggestion = value; break;
    case DesktopSwitch::NotifyEnding: prefs.notifyEnding = value; break;
    case DesktopSwitch::SocksFallback: prefs.socksFallback = value; break;
    case DesktopSwitch::KillSwitch: prefs.killSwitch = value; break;
    case DesktopSwitch::AllowLan: prefs.allowLan = value; break;
    }
    startDetached(state()->setDesktopPrefs(prefs), "tray and notification switch");
}

} // namespace velto
