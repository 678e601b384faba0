#pragma once

#include <string>

// The compiled application code (data/app.so), loaded from exactly the path it
// is given: never looked up along a library search path. It stays loaded until
// unload() or destruction, which the view controller calls only after every
// object the code made is gone.
class AppCode {
public:
    AppCode() = default;
    ~AppCode() { unload(); }
    AppCode(const AppCode &) = delete;
    AppCode &operator=(const AppCode &) = delete;

    // path: absolute, UTF-8. False when the file is missing or is no loadable library.
    bool load(const std::string &path);
    // The exported symbol, or nullptr.
    void *symbol(const char *name) const;
    void unload();

private:
    void *m_handle = nullptr;
};
