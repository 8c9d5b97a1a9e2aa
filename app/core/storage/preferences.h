#pragma once

#include "json/json.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace velto {

// The desktop's own preferences: the tray and the notifications.
struct DesktopPrefs {
    // Closing the window while connected keeps the app in the tray.
    bool closeToTray = true;
    // The one-time notice that the app went on in the tray was shown.
    bool trayNoticeShown = false;
    bool notifyDrop = true;
    bool notifySuggestion = true;
    bool notifyEnding = true;
    // The end date (ISO) of the subscription whose coming end was announced; empty for none.
    QString endingNoticeFor;
    // Linux: when velto-netd does not answer, AmneziaWG locations connect in the SOCKS mode
    // (the helper's SOCKS server alone) instead of failing.
    bool socksFallback = true;
    // Linux: velto-netd's kill switch, "Block connections without VPN". Unset: on wherever the
    // daemon answers, which is the only place a system-wide tunnel (and so the switch) exists.
    std::optional<bool> killSwitch;
    // With the kill switch: the local network (printers, NAS, the router's page) stays reachable.
    bool allowLan = false;

    bool operator==(const DesktopPrefs &) const = default;
};

// What prefs.json holds. A damaged or missing member reads as its default, so any file loads.
struct Preferences {
    static constexpr int kRecentLocations = 5;

    bool autoConnect = false;
    bool adblock = false;
    QString language = QStringLiteral("ru");
    // The name of the location the user chose.
    std::optional<QString> selected;
    std::int64_t supportSeen = 0;
    // Kept only to be written back.
    QStringList excludedApps;
    QStringList presetApps;
    QString reminderFor;
    // Names of the locations last connected to, newest first, each once.
    QStringList recentLocations;
    DesktopPrefs desktop;

    static Preferences fromJson(const Json &prefs);
    Json toJson() const;

    bool operator==(const Preferences &) const = default;
};

} // namespace velto
