#pragma once

#include <veltrix_engine.h>

#include <string>
#include <vector>

// What the engine is started with, owned by the host: the files under the data
// folder beside the executable and the arguments for the application's entry.
struct EngineProject {
    std::string assetsPath;
    std::string icuDataPath;
    std::string appCodePath;
    std::vector<std::string> arguments;

    // The layout of a data folder ("data" beside the executable).
    static EngineProject fromDataFolder(const std::string &dataFolder);
};

// The C view of a project; points into the EngineProject, which must outlive it.
class EngineProjectView {
public:
    explicit EngineProjectView(const EngineProject &project);
    const VeltrixEngineProject *get() const { return &m_project; }

private:
    std::vector<const char *> m_argv;
    VeltrixEngineProject m_project{};
};
