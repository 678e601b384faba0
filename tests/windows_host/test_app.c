/* The application code for the test engine: takes the arguments and hands back
 * a root view of its own making (here a marker the engine checks). */
#include <veltrix_engine.h>

static const char kRootView[] = "veltrix-test-root-view";

VELTRIX_PLUGIN_EXPORT void* veltrix_app_main(VeltrixEngineRef engine, int argc, const char* const* argv)
{
    (void)argc;
    (void)argv;
    return engine ? (void*)kRootView : 0;
}
