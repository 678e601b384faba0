/*
 * veltrix_plugin_channels.h: the message channels that the application code and
 * the host's plugins agree on. Payloads are plain bytes, so both sides need
 * nothing but veltrix_engine.h.
 */
#ifndef VELTRIX_PLUGIN_CHANNELS_H
#define VELTRIX_PLUGIN_CHANNELS_H

/* URL opener. Message: the address as UTF-8 (no terminating zero). Reply: one
 * byte, 1 when the default browser was asked to open it, 0 when it was refused
 * (only absolute http and https addresses are opened) or could not be opened. */
#define VELTRIX_URL_LAUNCHER_CHANNEL "veltrix/url_launcher"
#define VELTRIX_URL_LAUNCHER_PLUGIN_NAME "UrlLauncherPlugin"

#endif /* VELTRIX_PLUGIN_CHANNELS_H */
