#pragma once

#include <windows.h>

#include <string>

// A top-level window that knows its DPI: created hidden, sized in logical pixels
// scaled to the monitor it opens on, and kept in step with DPI changes, the
// system's light or dark title bar, and the size and focus of its one child.
class Win32Window {
public:
    struct Point {
        unsigned int x = 0;
        unsigned int y = 0;
    };
    struct Size {
        unsigned int width = 0;
        unsigned int height = 0;
    };

    Win32Window();
    virtual ~Win32Window();

    Win32Window(const Win32Window &) = delete;
    Win32Window &operator=(const Win32Window &) = delete;

    // Creates the window hidden at origin with size (both in logical pixels, 96
    // DPI); true when the window exists and onCreate() succeeded.
    bool create(const std::wstring &title, const Point &origin, const Size &size);

    // Shows the window normally.
    bool show();

    // Runs onDestroy(), destroys the window and, once no window object is left,
    // unregisters the window class.
    void destroy();

    // Makes content the window's only child, fills the client area with it and
    // gives it the keyboard focus.
    void setChildContent(HWND content);

    // When set, destroying the window ends the message loop.
    void setQuitOnClose(bool quitOnClose);

    HWND handle() const { return m_window; }
    RECT clientArea() const;

    // Dark or light title bar, following the user's app mode.
    static void applyTheme(HWND window);

protected:
    virtual LRESULT handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
    virtual bool onCreate();
    virtual void onDestroy();

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
    static Win32Window *fromHandle(HWND window);

    HWND m_window = nullptr;
    HWND m_childContent = nullptr;
    bool m_quitOnClose = false;
};
