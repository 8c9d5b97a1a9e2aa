#pragma once

#include "tray/notifier.h"
#include "tray/tray_presenter.h"
#include "tray/window_host.h"

#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

namespace velto::testing {

// The desktop's side, recorded: a tray that may be missing, the notifications shown, and the
// window (whose close plays the runner: it hands the close to a handler, as the runner does).
class RecordingTray final : public TrayPresenter {
public:
    bool available() const override { return present_; }
    void present(TrayIcon icon, const QString &tooltip, const std::vector<TrayEntry> &menu) override {
        shownIcon = icon;
        shownTooltip = tooltip;
        shownMenu = menu;
        ++presents;
    }
    bool present_ = true;
    TrayIcon shownIcon = TrayIcon::Disconnected;
    QString shownTooltip;
    std::vector<TrayEntry> shownMenu;
    int presents = 0;
};

struct RecordingNotifier final : Notifier {
    void notify(const QString &title, const QString &body) override { shown.push_back({title, body}); }
    std::vector<std::pair<QString, QString>> shown;
};

struct RecordingWindow final : WindowHost {
    void show() override { calls << QStringLiteral("show"); }
    void hide() override { calls << QStringLiteral("hide"); }
    void close() override {
        calls << QStringLiteral("close");
        if (onClose) onClose();
    }
    QStringList calls;
    std::function<void()> onClose;
};

} // namespace velto::testing
