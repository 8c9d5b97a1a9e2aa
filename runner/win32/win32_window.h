// A top-level window with DPI-aware placement, the system's title-bar theme and one child view
// filling its client area.
#pragma once

#include <windows.h>

#include <string>

namespace velto::runner {

class Win32Window {
public:
    struct Point {
        int x;
        int y;
    };
    struct Size {
        int width;
        int height;
    };

    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window &) = delete;
    Win32Window &operator=(const Win32Window &) = delete;

    // Creates the window hidden; origin and size are logical pixels, scaled to the DPI of the
    // monitor nearest the origin.
    bool Open(const std::wstring &title, Point origin, Size size);
    void ShowNormal();
    void Teardown();
    void SetQuitWhenClosed(bool quit) { quit_when_closed_ = quit; }
    HWND Handle() const { return window_; }

protected:
    virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    virtual bool OnCreated() { return true; }
    virtual void OnDestroyed() {}

    void EmbedChild(HWND child);
    RECT ClientArea() const;

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    HWND window_ = nullptr;
    HWND child_content_ = nullptr;
    bool quit_when_closed_ = false;
};

} // namespace velto::runner
