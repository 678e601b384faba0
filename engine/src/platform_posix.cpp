#include "platform.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits.h>
#include <unistd.h>

namespace platform {

std::string executableFolder()
{
    // /proc/self/exe names the real file behind any symbolic link, so a link
    // in /usr/bin still finds the data folder beside the installed program.
    std::string path(PATH_MAX, '\0');
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0)
        return {};
    path.resize(static_cast<size_t>(length));
    return path.substr(0, path.find_last_of('/') + 1);
}

std::string resolveBesideExecutable(const std::string &path)
{
    if (path.empty() || path.front() == '/')
        return path;
    const std::string folder = executableFolder();
    return folder.empty() ? std::string() : folder + path;
}

bool windowSystemReachable()
{
    auto set = [](const char *name) {
        const char *value = std::getenv(name);
        return value && *value;
    };
    // An explicit platform plugin (offscreen, xcb, wayland...) is Qt's to judge.
    return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

uint32_t dpiForMonitor(intptr_t)
{
    // Qt scales by the screen's device pixel ratio; expressed as a DPI so that
    // hosts compute sizes the same way on every system.
    const QScreen *screen = qGuiApp ? QGuiApplication::primaryScreen() : nullptr;
    if (!screen)
        return 96;
    return static_cast<uint32_t>(std::lround(96.0 * screen->devicePixelRatio()));
}

intptr_t attachNativeWindow(QWidget *view, int, int)
{
    return static_cast<intptr_t>(view->winId());
}

void releaseNativeWindow(intptr_t) { }

bool viewIsTopLevelWindow()
{
    return true;
}

bool isCloseRequest(uint32_t)
{
    return false; // the view is the top-level window: Qt closes it itself
}

void resyncOutputStreams()
{
    std::ios::sync_with_stdio(true);
    std::cout.clear();
    std::cerr.clear();
}

} // namespace platform
