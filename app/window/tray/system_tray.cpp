/*
 * Shows the tray icon through QSystemTrayIcon with a widget menu. The first present creates both.
 * Later calls send the desktop only what differs from what was last shown: the picture (drawn once
 * per state and cached), the tooltip, and the menu, which fillTrayMenu rebuilds whole. Clicks on
 * the icon and chosen entries come back as the presenter's activated and chosen signals, the
 * latter carrying the entry's index.
 */
#include "tray/system_tray.h"

#include <QApplication>
#include <QPainter>
#include <QSvgRenderer>

namespace velto {
namespace {

// QSystemTrayIcon and QMenu belong to Qt Widgets, so a plain QGuiApplication rules the tray out.
bool haveWidgets() { return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr; }

} // namespace

QIcon trayPicture(TrayIcon icon) {
    // Disconnected needs no case of its own: the name starts as its picture.
    const char *name = "disconnected";
    switch (icon) {
    case TrayIcon::Connecting: name = "connecting"; break;
    case TrayIcon::Connected: name = "connected"; break;
    case TrayIcon::Error: name = "error"; break;
    case TrayIcon::Disconnected: break;
    }
    QSvgRenderer svg(QStringLiteral(":/Velto/assets/tray/%1.svg").arg(QLatin1String(name)));
    QIcon picture;
    // One pixmap per size, so QIcon can hand the tray the nearest size instead of scaling one
    // image. The SVG is rendered to fill each square.
    for (int px : {16, 22, 24, 32, 48, 64}) {
        QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        svg.render(&painter);
        painter.end();
        picture.addPixmap(QPixmap::fromImage(image));
    }
    return picture;
}

SystemTray::SystemTray(QObject *parent) : TrayPresenter(parent) {}

SystemTray::~SystemTray() = default;

bool SystemTray::available() const { return haveWidgets() && QSystemTrayIcon::isSystemTrayAvailable(); }

void SystemTray::present(TrayIcon icon, const QString &tooltip, const std::vector<TrayEntry> &menu) {
    if (!available()) return;
    if (!icon_) {
        menu_ = std::make_unique<QMenu>();
        icon_ = std::make_unique<QSystemTrayIcon>();
        icon_->setContextMenu(menu_.get());
        // Only a click or a double click reports activation; the context-menu reason is left to
        // the menu.
        connect(icon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) emit activated();
        });
    }
    if (shownIcon_ != icon) {
        auto picture = pictures_.find(icon);
        if (picture == pictures_.end()) picture = pictures_.emplace(icon, trayPicture(icon)).first;
        icon_->setIcon(picture->second);
        shownIcon_ = icon;
    }
    if (icon_->toolTip() != tooltip) icon_->setToolTip(tooltip);
    // Compared entry by entry with TrayEntry's ==, so an equal menu is not rebuilt.
    if (menu != shown_) {
        shown_ = menu;
        fillTrayMenu(*menu_, menu, [this](int index) { emit chosen(index); });
    }
    if (!icon_->isVisible()) icon_->show();
}

void fillTrayMenu(QMenu &target, const std::vector<TrayEntry> &menu, const std::function<void(int)> &chosen) {
    target.clear();
    for (int index = 0; index < int(menu.size()); ++index) {
        const TrayEntry &entry = menu[index];
        if (entry.kind == TrayEntry::Kind::Separator) {
            target.addSeparator();
            continue;
        }
        QAction *action = target.addAction(entry.text);
        action->setEnabled(entry.enabled);
        if (entry.checked) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        // The index is captured by value. Since clear() deletes the actions, their connections go
        // with them.
        QObject::connect(action, &QAction::triggered, &target, [chosen, index] { chosen(index); });
    }
}

} // namespace velto
