/*
 * Derives the tray's picture, title line and menu from the app state without touching a tray.
 * trayTitle is the menu's first line and, through the controller, part of the tooltip. trayMenu
 * builds entries in a fixed order: title, toggle, then the recent locations under a heading when
 * there are any, then show window and quit.
 */
#include "tray/tray_menu.h"

#include "format/format.h"
#include "theme/flags.h"

#include <algorithm>

namespace velto {

TrayIcon trayIconFor(VpnState state) {
    switch (state) {
    case VpnState::Connected: return TrayIcon::Connected;
    case VpnState::Connecting:
    // Both transitions share the connecting picture.
    case VpnState::Disconnecting: return TrayIcon::Connecting;
    case VpnState::Error: return TrayIcon::Error;
    case VpnState::Disconnected: break;
    }
    return TrayIcon::Disconnected;
}

QString trayTitle(const AppState &state, const S &s) {
    QString title;
    switch (state.connection().vpnState()) {
    case VpnState::Connected: title = s.t(u"connected"); break;
    case VpnState::Connecting: title = s.t(u"connecting"); break;
    case VpnState::Error: title = s.t(u"tray_error"); break;
    // As the home screen says it: a tunnel going down counts as down.
    case VpnState::Disconnecting:
    case VpnState::Disconnected: title = s.t(u"disconnected"); break;
    }
    // Never a bare "connected" for a tunnel that serves the SOCKS port alone.
    if (const auto mode = state.connection().connectionMode(); mode && !format::connectionMode(*mode, s).isEmpty()) {
        // A mode whose text is empty adds nothing, so no empty brackets appear.
        title += QStringLiteral(" (") + format::connectionMode(*mode, s) + u')';
    }
    // The name part from splitFlag is shown, as in the location entries.
    if (state.connection().location())
        title += QStringLiteral(" · ") + splitFlag(state.connection().location()->name).name;
    return title;
}

std::vector<TrayEntry> trayMenu(const AppState &state, const S &s) {
    using Kind = TrayEntry::Kind;
    const VpnState vpn = state.connection().vpnState();
    const bool running = vpn == VpnState::Connected;
    // As the connect button: nothing to press while the tunnel is on its way up or down.
    const bool settled = vpn != VpnState::Connecting && vpn != VpnState::Disconnecting;
    // Only a signed-in user can toggle, and only a signed-in user is offered recent locations.
    const bool signedIn = state.rootPage() == AppState::RootPage::SignedIn;

    std::vector<TrayEntry> menu;
    menu.push_back({Kind::Title, trayTitle(state, s), false});
    menu.push_back({Kind::Toggle, s.t(running ? u"disconnect" : u"connect"), signedIn && settled});

    std::vector<TrayEntry> recent;
    if (signedIn) {
        for (const QString &name : state.connection().recentLocations()) {
            const auto &all = state.connection().locations();
            // Recent names that are no longer among the locations are left out.
            if (std::none_of(all.begin(), all.end(), [&](const Location &l) { return l.name == name; })) continue;
            const bool current = state.connection().location() && state.connection().location()->name == name;
            // Enabled while settled, except for the location already connected. Current and
            // connected gives a checked, disabled entry; current but disconnected gives a checked,
            // enabled one. The full name goes in location so that choose can look it up.
            recent.push_back({Kind::Location, splitFlag(name).name, settled && !(current && running), current, name});
        }
    }
    if (!recent.empty()) {
        menu.push_back({Kind::Separator});
        menu.push_back({Kind::Heading, s.t(u"tray_recent"), false});
        menu.insert(menu.end(), recent.begin(), recent.end());
    }
    menu.push_back({Kind::Separator});
    menu.push_back({Kind::ShowWindow, s.t(u"tray_show")});
    menu.push_back({Kind::Quit, s.t(u"tray_quit")});
    return menu;
}

} // namespace velto
