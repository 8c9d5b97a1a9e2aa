#pragma once

namespace velto {

// The app's top-level window as the tray acts on it (on Windows the runner's window around
// the app's view).
class WindowHost {
public:
    virtual ~WindowHost() = default;
    // Shows it in front, from hidden or minimised.
    virtual void show() = 0;
    virtual void hide() = 0;
    // Asks it to close as its title bar's button does, so the close goes through the runner.
    virtual void close() = 0;
};

} // namespace velto
