#pragma once

#include <veltrix_engine.h>

// The part of the engine's C interface that the host calls, loaded at start
// from veltrix_engine.dll beside the executable (never from the search path).
// A missing or incomplete engine is then a start-up failure the program
// reports itself, with exit code 1, instead of the system loader's error box.
struct EngineLibrary {
    decltype(&VeltrixEngineCreate) engineCreate = nullptr;
    decltype(&VeltrixEngineReloadSystemFonts) engineReloadSystemFonts = nullptr;
    decltype(&VeltrixEngineGetPluginRegistrar) engineGetPluginRegistrar = nullptr;
    decltype(&VeltrixViewControllerCreate) viewControllerCreate = nullptr;
    decltype(&VeltrixViewControllerDestroy) viewControllerDestroy = nullptr;
    decltype(&VeltrixViewControllerGetEngine) viewControllerGetEngine = nullptr;
    decltype(&VeltrixViewControllerGetView) viewControllerGetView = nullptr;
    decltype(&VeltrixViewGetNativeWindow) viewGetNativeWindow = nullptr;
    decltype(&VeltrixViewControllerSetNextFrameCallback) viewControllerSetNextFrameCallback = nullptr;
    decltype(&VeltrixViewControllerForceRedraw) viewControllerForceRedraw = nullptr;
    decltype(&VeltrixViewControllerHandleTopLevelWindowProc) viewControllerHandleTopLevelWindowProc = nullptr;
    decltype(&VeltrixGetDpiForMonitor) getDpiForMonitor = nullptr;
    decltype(&VeltrixResyncOutputStreams) resyncOutputStreams = nullptr;
    // Optional: an engine with an event loop of its own (Qt's) runs the
    // message loop itself, so that the application's quit ends the program.
    decltype(&VeltrixRunEventLoop) runEventLoop = nullptr;
};

// Loads the engine once; null when it is missing or lacks one of the functions.
const EngineLibrary *loadEngineLibrary();

// The engine loaded by loadEngineLibrary(); null before or when that failed.
const EngineLibrary *engineLibrary();
