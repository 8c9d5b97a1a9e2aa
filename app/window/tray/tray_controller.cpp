/*
 * Keeps the tray in step with the state and acts on what is chosen in it. Every state change
 * rebuilds the menu as data, stores it in menu_ and presents it. choose looks up menu_ by the
 * presenter's index, so an index always refers to the menu last presented. quit sets quitting_
 * before closing the window, so that closeRequested, called on that close, lets the app exit.
 */
#include "tray/tray_controller.h"

#include "async/task.h"

#include <algorithm>

namespace velto {

TrayController::TrayController(AppState &state, TrayPresenter &tray, Notifier &notifier, WindowHost &window,
                               QObject *parent)
    : QObject(parent), state_(state), tray_(tray), notifier_(notifier), window_(window) {
    connect(&state_, &AppState::changed, this, &TrayController::update);
    connect(&tray_, &TrayPresenter::chosen, this, &TrayController::choose);
    connect(&tray_, &TrayPresenter::activated, this, [this] { window_.show(); });
    // Draws the tray at once instead of waiting for the first state change.
    update();
}

void TrayController::update() {
    if (!tray_.available()) return;
    const S s = S::of(state_.language());
    menu_ = trayMenu(state_, s);
    tray_.present(trayIconFor(state_.connection().vpnState()), QStringLiteral("Velto VPN — ") + trayTitle(state_, s),
                  menu_);
}

void TrayController::choose(int index) {
    // An index out of range or pointing at a disabled entry is ignored, for example one left over
    // from a longer menu.
    if (index < 0 || index >= int(menu_.size()) || !menu_[index].enabled) return;
    // A copy, since the actions below can change the state, and a state change rebuilds menu_.
    const TrayEntry entry = menu_[index];
    switch (entry.kind) {
    case TrayEntry::Kind::Toggle: startDetached(state_.toggle(), "tray: connect or disconnect"); break;
    case TrayEntry::Kind::Location: {
        const auto &all = state_.connection().locations();
        // Matched by full name; a location that has vanished since the menu was built is skipped.
        auto found = std::find_if(all.begin(), all.end(), [&](const Location &l) { return l.name == entry.location; });
        if (found != all.end()) startDetached(state_.switchTo(*found), "tray: switch location");
        break;
    }
    case TrayEntry::Kind::ShowWindow: window_.show(); break;
    case TrayEntry::Kind::Quit: quit(); break;
    case TrayEntry::Kind::Title:
    case TrayEntry::Kind::Heading:
    case TrayEntry::Kind::Separator: break;
    }
}

void TrayController::quit() {
    quitting_ = true;
    window_.close();
}

TrayController::CloseAnswer TrayController::closeRequested() {
    const VpnState vpn = state_.connection().vpnState();
    const bool tunnelOn = vpn == VpnState::Connected || vpn == VpnState::Connecting;
    // Hiding happens only when all of these hold: not quitting, the tunnel up or coming up,
    // close-to-tray on, and a tray to come back from.
    if (quitting_ || !tunnelOn || !state_.prefs().desktop.closeToTray || !tray_.available()) return CloseAnswer::Exit;
    window_.hide();
    if (!state_.prefs().desktop.trayNoticeShown) {
        const S s = S::of(state_.language());
        notifier_.notify(s.t(u"tray_kept_title"), s.t(u"tray_kept_body"));
        DesktopPrefs prefs = state_.prefs().desktop;
        prefs.trayNoticeShown = true;
        startDetached(state_.setDesktopPrefs(prefs), "saving preferences");
    }
    return CloseAnswer::KeepInTray;
}

} // namespace velto
