#include "engine_window.h"

#include "engine_library.h"
#include "plugin_registrant.h"

#include <algorithm>
#include <utility>

EngineWindow::EngineWindow(EngineProject project) : m_project(std::move(project)) { }

EngineWindow::~EngineWindow()
{
    // The base destructor's destroy() can no longer reach our onDestroy().
    onDestroy();
}

bool EngineWindow::onCreate()
{
    if (!Win32Window::onCreate())
        return false;

    const EngineLibrary *engine = engineLibrary();
    if (!engine)
        return false;

    const RECT frame = clientArea();
    const EngineProjectView project(m_project);
    // The view controller takes the engine over, also when it fails (and then
    // writes its one line on standard error).
    m_controller = engine->viewControllerCreate(frame.right - frame.left, frame.bottom - frame.top,
                                                engine->engineCreate(project.get()));
    if (!m_controller)
        return false;
    VeltrixViewRef view = engine->viewControllerGetView(m_controller);
    if (!view)
        return false;
    const auto content = reinterpret_cast<HWND>(engine->viewGetNativeWindow(view));
    if (!content)
        return false;

    registerPlugins(*engine, engine->viewControllerGetEngine(m_controller));
    setChildContent(content);

    // Shown only once the application has drawn: the user never sees an empty
    // window. Started with --background it stays hidden; the application shows
    // it when it needs the user.
    const auto &arguments = m_project.arguments;
    if (std::find(arguments.begin(), arguments.end(), "--background") == arguments.end()) {
        engine->viewControllerSetNextFrameCallback(
            m_controller, [](void *self) { static_cast<EngineWindow *>(self)->show(); }, this);
        // The first frame may already be drawn; ask for one more so the callback runs.
        engine->viewControllerForceRedraw(m_controller);
    }
    return true;
}

void EngineWindow::onDestroy()
{
    if (m_controller) {
        VeltrixViewControllerRef controller = std::exchange(m_controller, nullptr);
        engineLibrary()->viewControllerDestroy(controller);
    }
    Win32Window::onDestroy();
}

LRESULT EngineWindow::handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept
{
    if (m_controller) {
        const EngineLibrary *engine = engineLibrary();
        intptr_t result = 0;
        if (engine->viewControllerHandleTopLevelWindowProc(m_controller, reinterpret_cast<intptr_t>(window), message,
                                                           wparam, lparam, &result)) {
            return result;
        }
        if (message == WM_FONTCHANGE)
            engine->engineReloadSystemFonts(engine->viewControllerGetEngine(m_controller));
    }

    return Win32Window::handleMessage(window, message, wparam, lparam);
}
