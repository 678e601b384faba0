#include "plugin_registrant.h"

#include "executable_folder.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

struct PluginLibrary {
    const char *registrarName;
    const wchar_t *fileName;
    const char *registrationFunction;
};

// The order in which the plugins are registered. Only the URL opener is shipped:
// the application code reaches no other plugin.
constexpr PluginLibrary kPlugins[] = {
    {"SecureStoragePlugin", L"secure_storage_plugin.dll", "SecureStoragePluginRegisterWithRegistrar"},
    {"GeolocationPlugin", L"geolocation_plugin.dll", "GeolocationPluginRegisterWithRegistrar"},
    {"BluetoothPrinterPlugin", L"bluetooth_printer_plugin.dll", "BluetoothPrinterPluginRegisterWithRegistrar"},
    {"PrintingPlugin", L"printing_plugin.dll", "PrintingPluginRegisterWithRegistrar"},
    {"UrlLauncherPlugin", L"url_launcher_plugin.dll", "UrlLauncherPluginRegisterWithRegistrar"},
};

void registerPlugin(const EngineLibrary &library, VeltrixEngineRef engine, const PluginLibrary &plugin,
                    const std::wstring &folder)
{
    // Always the full path beside the executable: never a library found
    // somewhere along the search path.
    const std::wstring path = folder + plugin.fileName;
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
        return;

    // Stays loaded for the rest of the process: the engine keeps its handlers.
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) {
        std::fprintf(stderr, "Plugin %s could not be loaded.\n", plugin.registrarName);
        return;
    }
    auto registerWithRegistrar = reinterpret_cast<VeltrixPluginRegisterFunction>(
        reinterpret_cast<void *>(GetProcAddress(module, plugin.registrationFunction)));
    VeltrixPluginRegistrarRef registrar = library.engineGetPluginRegistrar(engine, plugin.registrarName);
    if (!registerWithRegistrar || !registrar) {
        std::fprintf(stderr, "Plugin %s could not be registered.\n", plugin.registrarName);
        FreeLibrary(module);
        return;
    }
    registerWithRegistrar(registrar);
}

} // namespace

void registerPlugins(const EngineLibrary &library, VeltrixEngineRef engine)
{
    if (!engine)
        return;
    const std::wstring folder = executableFolder();
    for (const PluginLibrary &plugin : kPlugins)
        registerPlugin(library, engine, plugin, folder);
}
