// The Veltrix program on Linux: starts the engine with the application code
// from the data folder beside the executable, shows the engine's window once
// the application has drawn its first frame, and runs the engine's event loop.
// It has no window toolkit of its own: the window is the engine's view.
//
// Two switches are its own as well as the application's: --version prints the
// version and ends, before any engine or display is needed; --background
// leaves the window hidden at the first frame (the application shows it when
// it needs the user).
#include <veltrix_engine.h>
#include <veltrix_version.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kWidth = 1100; // logical pixels
constexpr int kHeight = 820;

void showAtFirstFrame(void *view)
{
    VeltrixViewShowWindow(static_cast<VeltrixViewRef>(view), "Veltrix");
}

bool hasSwitch(int argc, char **argv, const char *name)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return true;
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    if (hasSwitch(argc, argv, "--version")) {
        std::puts("veltrix " VELTRIX_VERSION);
        return EXIT_SUCCESS;
    }

    // Relative paths: the engine takes them from the executable's own folder.
    // The arguments (UTF-8 on any current Linux) go on in order, without the
    // program's path.
    VeltrixEngineProject project;
    std::memset(&project, 0, sizeof project);
    project.assets_path = "data/assets";
    project.icu_data_path = "data/icudtl.dat";
    project.app_code_path = "data/app.so";
    project.entrypoint_argc = argc > 1 ? argc - 1 : 0;
    project.entrypoint_argv = argc > 1 ? argv + 1 : nullptr;

    VeltrixEngineRef engine = VeltrixEngineCreate(&project);
    const double scale = VeltrixGetDpiForMonitor(0) / 96.0;
    // Takes the engine over, also when it fails; then the engine has written
    // its one line on standard error and no window was ever shown.
    VeltrixViewControllerRef controller = VeltrixViewControllerCreate(static_cast<int>(kWidth * scale),
                                                                      static_cast<int>(kHeight * scale), engine);
    if (!controller)
        return EXIT_FAILURE;

    if (!hasSwitch(argc, argv, "--background")) {
        VeltrixViewControllerSetNextFrameCallback(controller, showAtFirstFrame, VeltrixViewControllerGetView(controller));
        // The first frame may already be drawn; ask for one more so the callback runs.
        VeltrixViewControllerForceRedraw(controller);
    }
    const int exitCode = VeltrixRunEventLoop();
    VeltrixViewControllerDestroy(controller);
    return exitCode;
}
