#pragma once

#include "ui/page_controller.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velto {

// The home screen's frame: the selected tab and the layout, the app bar, and the switches of
// the modes and settings tabs. What the tabs show has objects of its own (ConnectionHero,
// SubscriptionCardModel, TrafficCardModel, LocationsModel).
class HomeController : public PageController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int selectedTab READ selectedTab WRITE setSelectedTab NOTIFY selectedTabChanged)
    Q_PROPERTY(bool autoConnect READ autoConnect NOTIFY changed)
    Q_PROPERTY(bool adblock READ adblock NOTIFY changed)
    Q_PROPERTY(bool hasReferral READ hasReferral NOTIFY changed)
    Q_PROPERTY(bool supportUnread READ supportUnread NOTIFY changed)
    Q_PROPERTY(QString supportTooltip READ supportTooltip NOTIFY changed)
    Q_PROPERTY(bool closeToTray READ closeToTray NOTIFY changed)
    Q_PROPERTY(bool notifyDrop READ notifyDrop NOTIFY changed)
    Q_PROPERTY(bool notifySuggestion READ notifySuggestion NOTIFY changed)
    Q_PROPERTY(bool notifyEnding READ notifyEnding NOTIFY changed)
    Q_PROPERTY(bool hasSystemWideMode READ hasSystemWideMode CONSTANT)
    Q_PROPERTY(bool socksFallback READ socksFallback NOTIFY changed)
    Q_PROPERTY(QString socksFallbackHint READ socksFallbackHint NOTIFY changed)
    Q_PROPERTY(bool killSwitch READ killSwitch NOTIFY changed)
    Q_PROPERTY(bool allowLan READ allowLan NOTIFY changed)

public:
    static constexpr double kWideFrom = 760;

    // The settings tab's switches of the tray and the notifications.
    enum class DesktopSwitch {
        CloseToTray,
        NotifyDrop,
        NotifySuggestion,
        NotifyEnding,
        SocksFallback,
        KillSwitch,
        AllowLan
    };
    Q_ENUM(DesktopSwitch)

    using PageController::PageController;

    int selectedTab() const { return selectedTab_; }
    void setSelectedTab(int tab);
    // Navigation rail from 760 logical pixels, bottom bar below.
    Q_INVOKABLE bool isWide(double width) const { return width >= kWideFrom; }

    bool autoConnect() const;
    bool adblock() const;
    bool hasReferral() const;
    bool supportUnread() const;
    QString supportTooltip() const;
    bool closeToTray() const;
    bool notifyDrop() const;
    bool notifySuggestion() const;
    bool notifyEnding() const;
    // Linux: AmneziaWG locations are system-wide through velto-netd, and the settings tab
    // offers the SOCKS mode for when it does not answer.
    bool hasSystemWideMode() const;
    bool socksFallback() const;
    QString socksFallbackHint() const;
    // velto-netd's kill switch (unset: on where the daemon answers) and its local-network leave.
    bool killSwitch() const;
    bool allowLan() const;

    Q_INVOKABLE void refresh();
    Q_INVOKABLE void setAutoConnect(bool value);
    Q_INVOKABLE void setAdblock(bool value);
    // Puts the diagnostics report on the clipboard, for a support ticket or a chat.
    Q_INVOKABLE void copyDiagnostics();
    Q_INVOKABLE void setDesktopSwitch(velto::HomeController::DesktopSwitch which, bool value);

signals:
    void selectedTabChanged();

private:
    int selectedTab_ = 0;
};

} // namespace velto
