#include "shared/window_front.h"

#include <QWidget>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace veltrix::ui {

namespace {

#ifdef Q_OS_WIN
// The host's top-level window around ours, when our window is a child of one.
HWND hostWindow(const QWidget *window)
{
    const auto own = reinterpret_cast<HWND>(window->internalWinId());
    if (!own)
        return nullptr;
    HWND root = GetAncestor(own, GA_ROOT);
    return root && root != own ? root : nullptr;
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
