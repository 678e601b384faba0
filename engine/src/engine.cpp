// The engine: the project it was created from, the Qt application object and
// the plugin registrars. Hosts reach it only through the C interface.
#include "c_guard.h"
#include "engine_objects.h"
#include "platform.h"
#include "startup_messages.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFont>

#include <memory>

VeltrixEngine_::VeltrixEngine_() : messenger(new VeltrixMessenger_) { }

VeltrixEngine_::~VeltrixEngine_()
{
    // Plugins free their state first, while the engine still exists around them.
    for (auto &registrar : registrars)
        if (registrar->onDestruction)
            registrar->onDestruction(registrar->onDestructionData);
    messenger->available = false;
    VeltrixMessengerRelease(messenger);
    application.reset();
}

namespace {

std::string text(const char *value)
{
    return value ? value : "";
}

// The Qt application object is made once per engine, before any application
// code is loaded, and from the program's path only: the arguments belong to
// the application's entry, and Qt must not take options out of them.
bool startQt(VeltrixEngine_ &engine)
{
    if (QCoreApplication::instance()) {
        // A program that made its own (a test, say) keeps it; widgets need QApplication.
        return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
    }
    if (!platform::windowSystemReachable())
        return false;
    engine.programPath = platform::executableFolder() + "veltrix";
    engine.qtArgv[0] = engine.programPath.data();
    engine.application = std::make_unique<QApplication>(engine.qtArgc, engine.qtArgv);
    return true;
}

} // namespace

extern "C" {

VeltrixEngineRef VeltrixEngineCreate(const VeltrixEngineProject *project)
{
    return guarded<VeltrixEngineRef>(nullptr, [&]() -> VeltrixEngineRef {
        if (!project || project->entrypoint_argc < 0)
            return nullptr;
        if (project->entrypoint_argc > 0 && !project->entrypoint_argv)
            return nullptr;
        auto engine = std::make_unique<VeltrixEngine_>();
        engine->assetsPath = platform::resolveBesideExecutable(text(project->assets_path));
        // Qt brings its own Unicode data: the path is kept, the file never read.
        engine->icuDataPath = platform::resolveBesideExecutable(text(project->icu_data_path));
        engine->appCodePath = platform::resolveBesideExecutable(text(project->app_code_path));
        engine->entrypoint = text(project->entrypoint);
        for (int i = 0; i < project->entrypoint_argc; ++i)
            engine->arguments.push_back(text(project->entrypoint_argv[i]));
        for (const std::string &argument : engine->arguments)
            engine->argv.push_back(argument.c_str());
        engine->argv.push_back(nullptr); // argv[argc] is null, as for main()
        // Until the view controller exists (or this engine goes unused).
        startup_messages::holdBack();
        if (!startQt(*engine)) {
            engine.reset();
            startup_messages::release(false);
            return nullptr;
        }
        return engine.release();
    });
}

bool VeltrixEngineDestroy(VeltrixEngineRef engine)
{
    if (!engine)
        return false;
    return guarded(false, [&] {
        delete engine;
        startup_messages::release(true);
        return true;
    });
}

void VeltrixEngineReloadSystemFonts(VeltrixEngineRef engine)
{
    guarded(0, [&] {
        // Qt reads the system's fonts itself; widgets lay their text out anew.
        if (engine && qApp)
            QApplication::setFont(QApplication::font());
        return 0;
    });
}

VeltrixPluginRegistrarRef VeltrixEngineGetPluginRegistrar(VeltrixEngineRef engine, const char *pluginName)
{
    return guarded<VeltrixPluginRegistrarRef>(nullptr, [&]() -> VeltrixPluginRegistrarRef {
        if (!engine || !pluginName)
            return nullptr;
        for (auto &registrar : engine->registrars)
            if (registrar->name == pluginName)
                return registrar.get();
        auto registrar = std::make_unique<VeltrixPluginRegistrar_>();
        registrar->name = pluginName;
        registrar->messenger = engine->messenger;
        engine->registrars.push_back(std::move(registrar));
        return engine->registrars.back().get();
    });
}

VeltrixMessengerRef VeltrixEngineGetMessenger(VeltrixEngineRef engine)
{
    return engine ? engine->messenger : nullptr;
}

uint32_t VeltrixGetDpiForMonitor(intptr_t monitor)
{
    return guarded<uint32_t>(96, [&] { return platform::dpiForMonitor(monitor); });
}

void VeltrixResyncOutputStreams(void)
{
    guarded(0, [] {
        platform::resyncOutputStreams();
        return 0;
    });
}

int VeltrixRunEventLoop(void)
{
    return guarded(1, [] { return qApp ? QApplication::exec() : 1; });
}

} // extern "C"
