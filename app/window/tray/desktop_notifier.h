#pragma once

#include "tray/notifier.h"

namespace velto {

class SystemTray;

// Notifications as the desktop shows them: on Linux through the session's notification service
// (org.freedesktop.Notifications on D-Bus), with or without a tray; on Windows as the tray
// icon's message. Nothing is shown where neither exists.
class DesktopNotifier final : public Notifier {
public:
    explicit DesktopNotifier(SystemTray &tray) : tray_(tray) {}
    void notify(const QString &title, const QString &body) override;

private:
    SystemTray &tray_;
};

} // namespace velto
