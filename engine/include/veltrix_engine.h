/*
 * veltrix_engine.h: the C embedding interface of the Veltrix engine.
 *
 * The engine is a shared library (veltrix_engine.dll / libveltrix_engine.so)
 * that runs the compiled application code (data/app.so) inside a native child
 * window which a host embeds in its own top-level window. Hosts and plugins
 * speak to it only through this header: plain C, opaque handles, UTF-8 text,
 * no toolkit or system types. No exception ever crosses it; every failure is a
 * null handle, false or zero.
 *
 * The function names and signatures are the binary interface: the Windows host
 * looks them up at run time (a missing engine is then its own clear failure),
 * plugins link against the library.
 *
 * Threads: every function must be called on the thread that created the engine
 * (the process's main thread); callbacks arrive on that thread as well.
 */
#ifndef VELTRIX_ENGINE_H
#define VELTRIX_ENGINE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && defined(__GNUC__)
// MinGW: only what is marked leaves the DLL. Callers need no import marking for
// functions: the import library's stubs reach them.
#define VELTRIX_ENGINE_EXPORT __attribute__((dllexport))
#define VELTRIX_PLUGIN_EXPORT __attribute__((dllexport))
#elif defined(_WIN32)
// MSVC: only the library that defines a plugin's registration function or the
// application's entry uses this mark, so it can always export. The engine's
// functions are declared here for its callers as well, so the engine target
// exports them itself (WINDOWS_EXPORT_ALL_SYMBOLS).
#define VELTRIX_ENGINE_EXPORT
#define VELTRIX_PLUGIN_EXPORT __declspec(dllexport)
#else
#define VELTRIX_ENGINE_EXPORT __attribute__((visibility("default")))
#define VELTRIX_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Handles ----------------------------------------------------------- */

typedef struct VeltrixEngine_ *VeltrixEngineRef;
typedef struct VeltrixViewController_ *VeltrixViewControllerRef;
typedef struct VeltrixView_ *VeltrixViewRef;
typedef struct VeltrixPluginRegistrar_ *VeltrixPluginRegistrarRef;
typedef struct VeltrixMessenger_ *VeltrixMessengerRef;
typedef struct VeltrixMessageResponseHandle_ VeltrixMessageResponseHandle;

/* ---- Engine project ---------------------------------------------------- */

/* What an engine is created from. Paths are UTF-8; a relative path is taken
 * relative to the folder of the running executable. The engine copies what it
 * needs: the struct and its strings may go away once VeltrixEngineCreate
 * returns. Fields not set must be zero (memset the struct first). */
typedef struct {
    const char *assets_path; /* the application's asset folder */
    const char *icu_data_path; /* Unicode data (icudtl.dat) */
    const char *app_code_path; /* the compiled application code (data/app.so) */
    const char *entrypoint; /* NULL or "": VELTRIX_APP_DEFAULT_ENTRYPOINT */
    int entrypoint_argc; /* arguments for the entry point, */
    const char *const *entrypoint_argv; /* UTF-8, without the program's path */
    int gpu_preference; /* 0: the engine's default */
    int ui_thread_policy; /* 0: the engine's default */
} VeltrixEngineProject;

/* ---- Application code -------------------------------------------------- */

/* The symbol that the engine looks up in the application code when the project
 * names no entry point. */
#define VELTRIX_APP_DEFAULT_ENTRYPOINT "veltrix_app_main"

/* The application code's entry: gets the engine (for its messenger) and the
 * project's arguments; returns the root view it built (for the Qt engine a
 * QWidget*, which the engine then owns) or NULL when it cannot start. */
typedef void *(*VeltrixAppEntry)(VeltrixEngineRef engine, int argc, const char *const *argv);

/* ---- Callbacks --------------------------------------------------------- */

typedef void (*VeltrixVoidCallback)(void *user_data);

/* One incoming message on a channel. Valid only during the callback, except
 * response_handle, which stays valid until VeltrixMessengerSendResponse. */
typedef struct {
    size_t struct_size; /* sizeof(VeltrixMessage) */
    const char *channel; /* UTF-8 channel name */
    const uint8_t *message; /* payload bytes (may be NULL when empty) */
    size_t message_size;
    const VeltrixMessageResponseHandle *response_handle; /* answer once; NULL: no answer wanted */
} VeltrixMessage;

typedef void (*VeltrixMessageCallback)(VeltrixMessengerRef messenger, const VeltrixMessage *message, void *user_data);

/* The answer to a message sent with a reply; data is NULL when the receiver
 * answered nothing or no handler listens on the channel. */
typedef void (*VeltrixBinaryReply)(const uint8_t *data, size_t data_size, void *user_data);

/* What every plugin library exports: one registration function. */
typedef void (*VeltrixPluginRegisterFunction)(VeltrixPluginRegistrarRef registrar);

/* ---- Engine ------------------------------------------------------------ */

/* Creates an engine for the project (nothing runs yet); NULL on failure. */
VELTRIX_ENGINE_EXPORT VeltrixEngineRef VeltrixEngineCreate(const VeltrixEngineProject *project);

/* Destroys an engine that was never handed to a view controller; true when it was destroyed. */
VELTRIX_ENGINE_EXPORT bool VeltrixEngineDestroy(VeltrixEngineRef engine);

/* Reloads the system's fonts; called after the system's font list changed. */
VELTRIX_ENGINE_EXPORT void VeltrixEngineReloadSystemFonts(VeltrixEngineRef engine);

/* The registrar for the plugin of this name (created on first call, owned by the engine). */
VELTRIX_ENGINE_EXPORT VeltrixPluginRegistrarRef VeltrixEngineGetPluginRegistrar(VeltrixEngineRef engine,
                                                                                const char *plugin_name);

/* The engine's messenger, through which the application code reaches plugins (owned by the engine). */
VELTRIX_ENGINE_EXPORT VeltrixMessengerRef VeltrixEngineGetMessenger(VeltrixEngineRef engine);

/* ---- View controller and view ------------------------------------------ */

/* Takes over the engine (also on failure, when it is destroyed), loads the
 * application code, calls its entry and builds a view of width x height
 * physical pixels; NULL on failure, after exactly one line
 * "Failed to create view controller." on standard error. */
VELTRIX_ENGINE_EXPORT VeltrixViewControllerRef VeltrixViewControllerCreate(int width, int height, VeltrixEngineRef engine);

/* Destroys the view and the engine it took over, then unloads the application code. */
VELTRIX_ENGINE_EXPORT void VeltrixViewControllerDestroy(VeltrixViewControllerRef controller);

/* The engine the controller took over (owned by the controller). */
VELTRIX_ENGINE_EXPORT VeltrixEngineRef VeltrixViewControllerGetEngine(VeltrixViewControllerRef controller);

/* The controller's view (owned by the controller). */
VELTRIX_ENGINE_EXPORT VeltrixViewRef VeltrixViewControllerGetView(VeltrixViewControllerRef controller);

/* The view's native child window (an HWND on Windows, an X11 window id on Linux); 0 when none. */
VELTRIX_ENGINE_EXPORT intptr_t VeltrixViewGetNativeWindow(VeltrixViewRef view);

/* Runs callback once, on the main thread, after the next frame has been drawn; replaces an earlier one. */
VELTRIX_ENGINE_EXPORT void VeltrixViewControllerSetNextFrameCallback(VeltrixViewControllerRef controller,
                                                                     VeltrixVoidCallback callback, void *user_data);

/* Asks for a frame now, even when nothing changed. */
VELTRIX_ENGINE_EXPORT void VeltrixViewControllerForceRedraw(VeltrixViewControllerRef controller);

/* Offers one message of the host's top-level window (HWND, message, WPARAM,
 * LPARAM on Windows); true when the engine handled it, with *result set. A
 * close request (WM_CLOSE) is put to the application as its window's close:
 * when it refuses (it lives on in the tray and hides the window), the message
 * is handled and the window stays; when it agrees, the engine's event loop
 * ends and the host goes on to destroy its window. */
VELTRIX_ENGINE_EXPORT bool VeltrixViewControllerHandleTopLevelWindowProc(VeltrixViewControllerRef controller,
                                                                         intptr_t window, uint32_t message, uintptr_t wparam,
                                                                         intptr_t lparam, intptr_t *result);

/* ---- Hosts without a window system of their own (Linux) ----------------- */

/* Where the host has no toolkit to make a top-level window with (the Linux
 * host), the view itself is the top-level window, made by the engine and kept
 * hidden. This shows it, titled title (UTF-8; NULL keeps the title); call it
 * from the next-frame callback so the window never appears empty. Closing the
 * window ends VeltrixRunEventLoop. False when there is no such view. */
VELTRIX_ENGINE_EXPORT bool VeltrixViewShowWindow(VeltrixViewRef view, const char *title);

/* Runs the engine's event loop on the main thread until the last window has
 * closed or the application ends it; returns the loop's exit code, or 1 when
 * no engine runs. The Windows host runs it too, when the engine has it, in
 * place of its own message loop: Qt's loop dispatches the host window's
 * messages as well, and the application's quit ends it. */
VELTRIX_ENGINE_EXPORT int VeltrixRunEventLoop(void);

/* ---- Process-wide ------------------------------------------------------ */

/* The DPI of a monitor (an HMONITOR on Windows; 0 means the primary one); 96 means 100 %. */
VELTRIX_ENGINE_EXPORT uint32_t VeltrixGetDpiForMonitor(intptr_t monitor);

/* Re-binds the engine's output streams after the host redirected stdout/stderr to a new console. */
VELTRIX_ENGINE_EXPORT void VeltrixResyncOutputStreams(void);

/* ---- Plugin registrar -------------------------------------------------- */

/* The messenger a plugin listens on (owned by the engine). */
VELTRIX_ENGINE_EXPORT VeltrixMessengerRef VeltrixPluginRegistrarGetMessenger(VeltrixPluginRegistrarRef registrar);

/* Runs callback(user_data) when the engine shuts down, so a plugin can free its state. */
VELTRIX_ENGINE_EXPORT void VeltrixPluginRegistrarSetDestructionHandler(VeltrixPluginRegistrarRef registrar,
                                                                       VeltrixVoidCallback callback, void *user_data);

/* ---- Messenger --------------------------------------------------------- */

/* Sends a message without waiting for an answer; false when nobody listens on the channel. */
VELTRIX_ENGINE_EXPORT bool VeltrixMessengerSend(VeltrixMessengerRef messenger, const char *channel,
                                                const uint8_t *message, size_t message_size);

/* Sends a message; reply(user_data) runs once on the main thread with the answer; false when not sent. */
VELTRIX_ENGINE_EXPORT bool VeltrixMessengerSendWithReply(VeltrixMessengerRef messenger, const char *channel,
                                                         const uint8_t *message, size_t message_size,
                                                         VeltrixBinaryReply reply, void *user_data);

/* Answers a received message once (data may be NULL for "no answer"; a NULL handle is ignored). */
VELTRIX_ENGINE_EXPORT void VeltrixMessengerSendResponse(VeltrixMessengerRef messenger,
                                                        const VeltrixMessageResponseHandle *handle, const uint8_t *data,
                                                        size_t data_size);

/* Sets (or with NULL removes) the handler of a channel. */
VELTRIX_ENGINE_EXPORT void VeltrixMessengerSetCallback(VeltrixMessengerRef messenger, const char *channel,
                                                       VeltrixMessageCallback callback, void *user_data);

/* Keeps the messenger object alive beyond the engine; returns it. */
VELTRIX_ENGINE_EXPORT VeltrixMessengerRef VeltrixMessengerAddRef(VeltrixMessengerRef messenger);

/* Drops one reference taken with VeltrixMessengerAddRef. */
VELTRIX_ENGINE_EXPORT void VeltrixMessengerRelease(VeltrixMessengerRef messenger);

/* True while the engine behind the messenger still runs; check it under the lock. */
VELTRIX_ENGINE_EXPORT bool VeltrixMessengerIsAvailable(VeltrixMessengerRef messenger);

/* Locks the messenger's availability (the engine cannot shut down meanwhile); returns it. */
VELTRIX_ENGINE_EXPORT VeltrixMessengerRef VeltrixMessengerLock(VeltrixMessengerRef messenger);

/* Releases the lock taken with VeltrixMessengerLock. */
VELTRIX_ENGINE_EXPORT void VeltrixMessengerUnlock(VeltrixMessengerRef messenger);

#ifdef __cplusplus
}
#endif

#endif /* VELTRIX_ENGINE_H */
