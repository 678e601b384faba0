/*
 * Builds the engine's start-up paths from a data folder and presents a project as the C structure
 * the engine takes, borrowing the strings instead of copying them.
 */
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
    m_argv.reserve(project.arguments.size());
    // Only pointers are kept, so changing the project's arguments while the view is in use could
    // leave them dangling.
    for (const std::string &argument : project.arguments)
        m_argv.push_back(argument.c_str());

    m_project.assets_path = project.assetsPath.c_str();
    m_project.icu_data_path = project.icuDataPath.c_str();
    m_project.app_code_path = project.appCodePath.c_str();
    m_project.entrypoint = nullptr; // the application's default entry
    m_project.entrypoint_argc = static_cast<int>(m_argv.size());
    m_project.entrypoint_argv = m_argv.empty() ? nullptr : m_argv.data();
}
