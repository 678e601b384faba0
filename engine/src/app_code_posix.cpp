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
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    return handle_ != nullptr;
}

void *AppCode::symbol(const char *name) const
{
    return handle_ ? dlsym(handle_, name) : nullptr;
}

void AppCode::unload()
{
    if (handle_)
        dlclose(handle_);
    handle_ = nullptr;
}
