#pragma once

#include "tray/tray_presenter.h"

#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace velto {

// The tray through Qt: a StatusNotifierItem on Linux desktops that host one, the notification
// area on Windows. It needs a QApplication (the runners make one); without it, or without a
// tray on the desktop, it is unavailable and shows nothing.
class SystemTray final : public TrayPresenter {
    Q_OBJECT

public:
    explicit SystemTray(QObject *parent = nullptr);
    ~SystemTray() override;

    bool available() const override;
    void present(TrayIcon icon, const QString &tooltip, const std::vector<TrayEntry> &menu) override;
    // The icon once presented, else null (Windows shows notifications through it).
    QSystemTrayIcon *icon() const { return icon_.get(); }

private:
    std::map<TrayIcon, QIcon> pictures_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    // What the icon shows, so that an unchanged state sends the desktop nothing.
    std::optional<TrayIcon> shownIcon_;
    std::vector<TrayEntry> shown_;
};

// The state's picture, drawn from the app's artwork at the sizes trays ask for.
QIcon trayPicture(TrayIcon icon);

// The menu's entries as actions of a widget menu; chosen gets the entry's index.
void fillTrayMenu(QMenu &target, const std::vector<TrayEntry> &menu, const std::function<void(int)> &chosen);

} // namespace velto
