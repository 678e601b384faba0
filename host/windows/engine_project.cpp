#include "engine_project.h"

EngineProject EngineProject::fromDataFolder(const std::string &dataFolder)
{
    EngineProject project;
    project.assetsPath = dataFolder + "\\assets";
    project.icuDataPath = dataFolder + "\\icudtl.dat";
    project.appCodePath = dataFolder + "\\app.so";
    return project;
}

EngineProjectView::EngineProjectView(const EngineProject &project)
{
    argv_.reserve(project.arguments.size());
    for (const std::string &argument : project.arguments)
        argv_.push_back(argument.c_str());

    project_.assets_path = project.assetsPath.c_str();
    project_.icu_data_path = project.icuDataPath.c_str();
    project_.app_code_path = project.appCodePath.c_str();
    project_.entrypoint = nullptr; // the application's default entry
    project_.entrypoint_argc = static_cast<int>(argv_.size());
    project_.entrypoint_argv = argv_.empty() ? nullptr : argv_.data();
}
