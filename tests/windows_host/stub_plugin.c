/* A plugin that registers and does nothing: lets the tests see the order in
 * which the host registers the plugin libraries beside it. */
#include <veltrix_engine.h>

VELTRIX_PLUGIN_EXPORT void VELTRIX_STUB_REGISTER(VeltrixPluginRegistrarRef registrar)
{
    VeltrixPluginRegistrarGetMessenger(registrar);
}
