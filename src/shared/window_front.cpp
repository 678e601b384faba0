#include "shared/window_front.h"

#include <QWidget>
#include <QWindow>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace veltrix::ui {

namespace {

#ifdef Q_OS_WIN
// The host's top-level window around ours, when our window lives in one: Qt
// knows the window ours is embedded in (the engine's holder, a foreign
// window), and the host's is the holder's root. Our own native window need
// not show the chain: it is a frameless top-level window by style.
HWND hostWindow(const QWidget *window)
{
    const QWindow *handle = window->windowHandle();
    const QWindow *holder = handle ? handle->parent() : nullptr;
    if (!holder)
        return nullptr;
    HWND root = GetAncestor(reinterpret_cast<HWND>(holder->winId()), GA_ROOT);
    return root != reinterpret_cast<HWND>(window->internalWinId()) ? root : nullptr;
}
#endif

} // namespace

bool windowShown(const QWidget *widget)
{
    const QWidget *window = widget->window();
#ifdef Q_OS_WIN
    if (HWND host = hostWindow(window))
        return IsWindowVisible(host) != FALSE;
#endif
    return window->isVisible();
}

void bringToFront(QWidget *widget)
{
    QWidget *window = widget->window();
#ifdef Q_OS_WIN
    if (HWND host = hostWindow(window)) {
        ShowWindow(host, IsIconic(host) ? SW_RESTORE : SW_SHOW);
        SetForegroundWindow(host);
    }
#endif
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
}

void hideWindow(QWidget *widget)
{
    QWidget *window = widget->window();
#ifdef Q_OS_WIN
    if (HWND host = hostWindow(window)) {
        ShowWindow(host, SW_HIDE);
        return;
    }
#endif
    window->hide();
}

} // namespace veltrix::ui
