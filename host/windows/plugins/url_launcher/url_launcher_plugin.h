#pragma once

#include <veltrix_engine.h>
#include <veltrix_plugin_channels.h>

#ifdef __cplusplus
extern "C" {
#endif

// Opens web pages in the default browser for the application code, on
// VELTRIX_URL_LAUNCHER_CHANNEL.
VELTRIX_PLUGIN_EXPORT void UrlLauncherPluginRegisterWithRegistrar(VeltrixPluginRegistrarRef registrar);

#ifdef __cplusplus
}
#endif
