#include "engine_window.h"

#include "plugin_registrant.h"

#include <utility>

EngineWindow::EngineWindow(EngineProject project)
    : project_(std::move(project))
{
}

EngineWindow::~EngineWindow()
{
    // The base destructor's destroy() can no longer reach our onDestroy().
    onDestroy();
}

bool EngineWindow::onCreate()
{
    if (!Win32Window::onCreate()) return false;

    const RECT frame = clientArea();
    const EngineProjectView project(project_);
    // The view controller takes the engine over, also when it fails (and then
    // writes its one line on standard error).
    controller_ = VeltrixViewControllerCreate(frame.right - frame.left, frame.bottom - frame.top,
                                              VeltrixEngineCreate(project.get()));
    if (!controller_) return false;
    VeltrixViewRef view = VeltrixViewControllerGetView(controller_);
    if (!view) return false;
    const auto content = reinterpret_cast<HWND>(VeltrixViewGetNativeWindow(view));
    if (!content) return false;

    registerPlugins(VeltrixViewControllerGetEngine(controller_));
    setChildContent(content);

    // Shown only once the application has drawn: the user never sees an empty window.
    VeltrixViewControllerSetNextFrameCallback(
        controller_, [](void* self) { static_cast<EngineWindow*>(self)->show(); }, this);
    // The first frame may already be drawn; ask for one more so the callback runs.
    VeltrixViewControllerForceRedraw(controller_);
    return true;
}

void EngineWindow::onDestroy()
{
    if (controller_) {
        VeltrixViewControllerRef controller = std::exchange(controller_, nullptr);
        VeltrixViewControllerDestroy(controller);
    }
    Win32Window::onDestroy();
}

LRESULT EngineWindow::handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept
{
    if (controller_) {
        intptr_t result = 0;
        if (VeltrixViewControllerHandleTopLevelWindowProc(controller_, reinterpret_cast<intptr_t>(window),
                                                          message, wparam, lparam, &result)) {
            return result;
        }
    }

    if (message == WM_FONTCHANGE && controller_) {
        VeltrixEngineReloadSystemFonts(VeltrixViewControllerGetEngine(controller_));
    }

    return Win32Window::handleMessage(window, message, wparam, lparam);
}
