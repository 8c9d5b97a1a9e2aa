#pragma once

#include "app_state.h"
#include "tray/notifier.h"
#include "tray/tray_menu.h"
#include "tray/tray_presenter.h"
#include "tray/window_host.h"

#include <QObject>

#include <vector>

namespace velto {

// The tray icon and its menu over the state, and what closing the window means while there is
// a tray: the window goes to the tray while the tunnel is up (a preference, with a notice the
// first time), and Quit from the menu ends the app through the window's own close.
class TrayController : public QObject {
    Q_OBJECT

public:
    enum class CloseAnswer { Exit, KeepInTray };

    TrayController(AppState &state, TrayPresenter &tray, Notifier &notifier, WindowHost &window,
                   QObject *parent = nullptr);

    // The window's close arrived (from its title bar, or from Quit): KeepInTray when the window
    // was hidden instead, Exit when the exit request is to go on.
    CloseAnswer closeRequested();
    // The menu's entries as last presented.
    const std::vector<TrayEntry> &menu() const { return menu_; }
    // What choosing the entry at that index of the menu does.
    void choose(int index);

private:
    void update();
    void quit();

    AppState &state_;
    TrayPresenter &tray_;
    Notifier &notifier_;
    WindowHost &window_;
    std::vector<TrayEntry> menu_;
    bool quitting_ = false;
};

} // namespace velto
