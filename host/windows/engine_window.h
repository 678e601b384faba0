#pragma once

#include "engine_project.h"
#include "win32_window.h"

#include <veltrix_engine.h>

// The top-level window that hosts the engine's view: starts the engine with the
// application code when created, registers the plugins, shows itself once the
// first frame is drawn, and shuts the engine down when destroyed.
class EngineWindow : public Win32Window {
public:
    explicit EngineWindow(EngineProject project);
    ~EngineWindow() override;

protected:
    LRESULT handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept override;
    bool onCreate() override;
    void onDestroy() override;

private:
    EngineProject m_project;
    VeltrixViewControllerRef m_controller = nullptr;
};
