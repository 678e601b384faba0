/*
 * Loads the engine DLL from the executable's folder and fills a table of function pointers from
 * its exports. The table is built in a local and copied to the shared one only when the required
 * functions are all there, so engineLibrary() gives null or a usable table, not a partial one. A
 * failed load leaves the shared state as it was, and a later call tries again.
 */
#include "engine_library.h"

#include "executable_folder.h"

#include <windows.h>

#include <string>

namespace {

constexpr const wchar_t *kEngineFileName = L"veltrix_engine.dll";

bool loaded = false;
EngineLibrary library;

template <typename Function>
bool resolve(HMODULE module, Function &function, const char *name)
{
    // A missing export stores null in the pointer, which is also how callers can tell that an
    // optional function is absent.
    function = reinterpret_cast<Function>(reinterpret_cast<void *>(GetProcAddress(module, name)));
    return function != nullptr;
}

} // namespace

const EngineLibrary *loadEngineLibrary()
{
    if (loaded)
        return &library;

    const std::wstring path = executableFolder() + kEngineFileName;
    // The engine's own libraries (Qt) are looked up in its folder first.
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module)
        return nullptr;

    EngineLibrary found;
    // The chain stops at the first missing export; the pointers after it stay null and found is
    // dropped as a whole.
    const bool complete = resolve(module, found.engineCreate, "VeltrixEngineCreate")
                          && resolve(module, found.engineReloadSystemFonts, "VeltrixEngineReloadSystemFonts")
                          && resolve(module, found.engineGetPluginRegistrar, "VeltrixEngineGetPluginRegistrar")
                          && resolve(module, found.viewControllerCreate, "VeltrixViewControllerCreate")
                          && resolve(module, found.viewControllerDestroy, "VeltrixViewControllerDestroy")
                          && resolve(module, found.viewControllerGetEngine, "VeltrixViewControllerGetEngine")
                          && resolve(module, found.viewControllerGetView, "VeltrixViewControllerGetView")
                          && resolve(module, found.viewGetNativeWindow, "VeltrixViewGetNativeWindow")
                          && resolve(module, found.viewControllerSetNextFrameCallback,
                                     "VeltrixViewControllerSetNextFrameCallback")
                          && resolve(module, found.viewControllerForceRedraw, "VeltrixViewControllerForceRedraw")
                          && resolve(module, found.viewControllerHandleTopLevelWindowProc,
                                     "VeltrixViewControllerHandleTopLevelWindowProc")
                          && resolve(module, found.getDpiForMonitor, "VeltrixGetDpiForMonitor")
                          && resolve(module, found.resyncOutputStreams, "VeltrixResyncOutputStreams");
    if (!complete) {
        FreeLibrary(module);
        return nullptr;
    }
    // The result does not count: without this export runEventLoop stays null and the program pumps
    // messages with its own loop.
    resolve(module, found.runEventLoop, "VeltrixRunEventLoop");
    // Stays loaded for the rest of the process.
    library = found;
    loaded = true;
    return &library;
}

const EngineLibrary *engineLibrary()
{
    return loaded ? &library : nullptr;
}
