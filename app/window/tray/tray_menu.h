#pragma once

#include "app_state.h"
#include "l10n/strings.h"

#include <QString>

#include <vector>

namespace velto {

// The tray icon's picture: one per connection state the user tells apart.
enum class TrayIcon { Disconnected, Connecting, Connected, Error };

TrayIcon trayIconFor(VpnState state);

// One line of the tray menu. The menu is data, so it is tested without a tray and drawn by
// whatever the desktop offers.
struct TrayEntry {
    enum class Kind { Title, Toggle, Heading, Location, ShowWindow, Quit, Separator };
    Kind kind = Kind::Separator;
    QString text;
    bool enabled = true;
    // The current location among the recent ones.
    bool checked = false;
    // Kind::Location: the location's full name.
    QString location;

    bool operator==(const TrayEntry &) const = default;
};

// The state and location as one line ("Подключено · Germany").
QString trayTitle(const AppState &state, const S &s);

// The title line, Connect/Disconnect, the recent locations that still exist, Show window, Quit.
std::vector<TrayEntry> trayMenu(const AppState &state, const S &s);

} // namespace velto
