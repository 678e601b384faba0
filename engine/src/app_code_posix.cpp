#include "app_code.h"

#include <dlfcn.h>

bool AppCode::load(const std::string &path)
{
    unload();
    // Only an absolute path: a bare file name would make the loader search
    // LD_LIBRARY_PATH and the system folders for some other "app.so".
    if (path.empty() || path.front() != '/')
        return false;
    // Local: the application's symbols must not satisfy lookups of later
    // libraries; now: a missing symbol fails here, not in the middle of a run.
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    return m_handle != nullptr;
}

void *AppCode::symbol(const char *name) const
{
    return m_handle ? dlsym(m_handle, name) : nullptr;
}

void AppCode::unload()
{
    if (m_handle)
        dlclose(m_handle);
    m_handle = nullptr;
}
