#pragma once

// The objects behind the C interface's opaque handles.
#include "app_code.h"

#include <veltrix_engine.h>

#include <QPointer>

#include <map>
#include <memory>
#include <string>
#include <vector>

class EngineView;
class QApplication;

struct VeltrixMessageResponseHandle_ {
    VeltrixBinaryReply reply = nullptr;
    void *userData = nullptr;
};

// Reference counted: plugins may keep it beyond the engine, which then marks
// it unavailable.
struct VeltrixMessenger_ {
    struct Handler {
        VeltrixMessageCallback callback = nullptr;
        void *userData = nullptr;
    };
    std::map<std::string, Handler> handlers;
    int references = 1;
    bool available = true;
};

struct VeltrixPluginRegistrar_ {
    std::string name;
    VeltrixMessenger_ *messenger = nullptr;
    VeltrixVoidCallback onDestruction = nullptr;
    void *onDestructionData = nullptr;
};

struct VeltrixEngine_ {
    std::string assetsPath, icuDataPath, appCodePath, entrypoint; // paths absolute
    std::vector<std::string> arguments;
    std::vector<const char *> argv; // into arguments, for the entry

    // QApplication keeps references to its argc and argv for its whole life.
    std::string programPath;
    int qtArgc = 1;
    char *qtArgv[2] = {nullptr, nullptr};
    std::unique_ptr<QApplication> application; // null when the process had one already

    VeltrixMessenger_ *messenger = nullptr;
    std::vector<std::unique_ptr<VeltrixPluginRegistrar_>> registrars;

    VeltrixEngine_();
    ~VeltrixEngine_();
    VeltrixEngine_(const VeltrixEngine_ &) = delete;
    VeltrixEngine_ &operator=(const VeltrixEngine_ &) = delete;
};

struct VeltrixView_ {
    QPointer<EngineView> widget;
    intptr_t nativeWindow = 0;
};

struct VeltrixViewController_ {
    // Torn down in the reverse order: the view with every object of the
    // application, then the engine with the Qt application object, and only
    // then the application code itself.
    AppCode appCode;
    std::unique_ptr<VeltrixEngine_> engine;
    VeltrixView_ view;

    VeltrixViewController_() = default;
    ~VeltrixViewController_();
    VeltrixViewController_(const VeltrixViewController_ &) = delete;
    VeltrixViewController_ &operator=(const VeltrixViewController_ &) = delete;
};
