#include "features/tally/sync/connector_lock_platform.h"

#include <windows.h>

#include <utility>

namespace veltrix::platform {

LockHandle::LockHandle(LockHandle &&other) noexcept : native(std::exchange(other.native, nullptr)) {}

LockHandle &LockHandle::operator=(LockHandle &&other) noexcept
{
    if (this != &other) {
        if (native)
            ::CloseHandle(native);
        native = std::exchange(other.native, nullptr);
    }
    return *this;
}

LockHandle::~LockHandle()
{
    if (native)
        ::CloseHandle(native); // closing frees the lock
}

LockResult tryLockFile(const std::string &path, LockHandle &handle)
{
    const int wideLength = ::MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    if (wideLength <= 0)
        return LockResult::cannotOpen;
    std::wstring widePath(static_cast<std::size_t>(wideLength), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, widePath.data(), wideLength);

    HANDLE file = ::CreateFileW(widePath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return LockResult::cannotOpen;
    OVERLAPPED whole = {};
    if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
        ::CloseHandle(file);
        return LockResult::heldElsewhere;
    }
    LockHandle held;
    held.native = file;
    handle = std::move(held);
    return LockResult::acquired;
}

} // namespace veltrix::platform
