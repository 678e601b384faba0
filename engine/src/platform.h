#pragma once

#include <cstdint>
#include <string>

class QWidget;

// What differs between the systems the engine runs on; one source file each.
namespace platform {

// The folder of the running executable, UTF-8, with a trailing separator.
std::string executableFolder();

// The path itself when absolute, else taken relative to the executable's folder.
std::string resolveBesideExecutable(const std::string &path);

// False when the window system cannot be reached, so creating the Qt
// application would end the process instead of failing.
bool windowSystemReachable();

// A monitor's DPI (96 is 100 %); 0 names the primary monitor.
uint32_t dpiForMonitor(intptr_t monitor);

// Gives the view the native window that the host embeds and returns its
// handle (Windows: a child window the host re-parents into its own; Linux: the
// view's own top-level window, which the host never re-parents). Zero on failure.
intptr_t attachNativeWindow(QWidget *view, int width, int height);

// Undoes attachNativeWindow once the view is gone.
void releaseNativeWindow(intptr_t window);

// Whether the view is its own top-level window, shown by the host through
// the engine (Linux), rather than a child of the host's window (Windows).
bool viewIsTopLevelWindow();

// Whether a message of the host's top-level window asks it to close (Windows:
// WM_CLOSE); the view is asked first, as if its own window were closing.
bool isCloseRequest(uint32_t message);

// Points the process's standard streams at what the host just attached.
void resyncOutputStreams();

} // namespace platform
