#pragma once

#include "tray/tray_menu.h"

#include <QObject>
#include <QString>

#include <vector>

namespace velto {

// The desktop's tray as the tray controller drives it: an icon with a tooltip and a menu.
class TrayPresenter : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // False where the desktop has no tray (a Linux session without a StatusNotifier host).
    virtual bool available() const = 0;
    // Shows the icon, or brings it up to date.
    virtual void present(TrayIcon icon, const QString &tooltip, const std::vector<TrayEntry> &menu) = 0;

signals:
    // The entry at that index of the last menu presented.
    void chosen(int index);
    // The icon itself was clicked.
    void activated();
};

} // namespace velto
