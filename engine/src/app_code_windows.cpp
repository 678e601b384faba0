/*
 * Loads the application library on Windows by turning its UTF-8 path into UTF-16 and accepting
 * only a full path, with one module handle shared by load, symbol and unload.
 */
#include "app_code.h"

#include <windows.h>

#include <string>

namespace {

std::wstring utf16(const std::string &text)
{
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                          nullptr, 0);
    // Empty text and invalid UTF-8 both end here; the empty result then fails isAbsolute.
    if (units <= 0)
        return {};
    std::wstring wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(), units);
    return wide;
}

bool isAbsolute(const std::wstring &path)
{
    // C:\a and \\host\a pass; C:a, relative to that drive's current folder, does not.
    return path.size() > 2
           && ((path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) || (path[0] == L'\\' && path[1] == L'\\'));
}

} // namespace

bool AppCode::load(const std::string &path)
{
    unload();
    const std::wstring wide = utf16(path);
    // A full path with its extension: LoadLibraryW neither searches for the
    // file nor appends ".dll" to "app.so".
    if (!isAbsolute(wide))
        return false;
    m_handle = LoadLibraryW(wide.c_str());
    return m_handle != nullptr;
}

void *AppCode::symbol(const char *name) const
{
    return m_handle ? reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(m_handle), name)) : nullptr;
}

void AppCode::unload()
{
    if (m_handle)
        FreeLibrary(static_cast<HMODULE>(m_handle));
    // Cleared so that the destructor's unload() cannot free the library twice.
    m_handle = nullptr;
}
