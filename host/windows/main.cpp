// The Veltrix executable: opens the window, starts the engine with the
// application code from the data folder beside it, and runs the message loop.
// --version prints the version and ends before anything starts.
#include "command_line.h"
#include "console.h"
#include "engine_library.h"
#include "engine_project.h"
#include "engine_window.h"

#include <veltrix_version.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <objbase.h>
#include <utility>

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t *, int)
{
    // Loaded first: a new console has the engine resync its streams.
    const EngineLibrary *engine = loadEngineLibrary();
    attachConsole();
    const std::vector<std::string> arguments = commandLineArguments();
    if (std::find(arguments.begin(), arguments.end(), "--version") != arguments.end()) {
        std::fputs("veltrix " VELTRIX_VERSION "\n", stdout);
        std::fflush(stdout);
        return EXIT_SUCCESS;
    }

    // Plugins and the shell expect a single-threaded apartment on the UI thread.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    EngineProject project = EngineProject::fromDataFolder("data");
    project.arguments = arguments;

    int exitCode = EXIT_SUCCESS;
    if (!engine) {
        // Without the engine there is no view controller: the same one line.
        std::fputs("Failed to create view controller.\n", stderr);
        exitCode = EXIT_FAILURE;
    } else {
        EngineWindow window(std::move(project));
        if (window.create(L"Veltrix", Win32Window::Point{10, 10}, Win32Window::Size{1100, 820})) {
            window.setQuitOnClose(true);
            if (engine->runEventLoop) {
                // Qt's loop dispatches this window's messages as well, and it
                // is the loop that the application's quit (the tray's "Quit",
                // --smoke-test) ends. Closing this window ends it too: its
                // WM_QUIT reaches Qt as a quit.
                exitCode = engine->runEventLoop();
            } else {
                MSG message;
                while (GetMessageW(&message, nullptr, 0, 0) > 0) {
                    TranslateMessage(&message);
                    DispatchMessageW(&message);
                }
            }
        } else {
            exitCode = EXIT_FAILURE;
        }
    }

    if (SUCCEEDED(com))
        CoUninitialize();
    return exitCode;
}
