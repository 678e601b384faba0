/*
 * Takes an exclusive lock on a file without waiting, so one holder at a time can own a given path,
 * and supplies the temp folder as UTF-8 text. tryLockFile opens or creates the file, turns away
 * links and folders, locks it, then moves the open handle into the caller's LockHandle. The lock
 * lasts as long as that handle: destroying or overwriting the LockHandle gives it up. Windows
 * failures come back as a LockResult, with a short reason when it is cannotOpen.
 */
#include "features/tally/sync/connector_lock_platform.h"

#include <windows.h>

#include <sddl.h>

#include <string>

#include <utility>

namespace veltrix::platform {

LockHandle::LockHandle(LockHandle &&other) noexcept : native(std::exchange(other.native, nullptr)) { }

LockHandle &LockHandle::operator=(LockHandle &&other) noexcept
{
    // Moving onto itself would close the handle and then keep its stale value.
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

namespace {

std::string reasonFor(DWORD error)
{
    switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return "access is denied";
    case ERROR_PATH_NOT_FOUND:
        return "its folder does not exist";
    default:
        return "Windows error " + std::to_string(error);
    }
}

} // namespace

std::string systemTempFolder()
{
    wchar_t buffer[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
    // 0 means failure; a value above MAX_PATH is the size needed, with the buffer unfilled. Both
    // give an empty string.
    if (length == 0 || length > MAX_PATH)
        return {};
    std::wstring folder(buffer, length);
    // Short 8.3 names (C:\Users\ASHARA~1\...) spelled out, for messages that name the file.
    wchar_t longName[MAX_PATH + 1];
    const DWORD longLength = ::GetLongPathNameW(folder.c_str(), longName, MAX_PATH + 1);
    // If the long form is unavailable or does not fit, the folder stays as first read.
    if (longLength > 0 && longLength <= MAX_PATH)
        folder.assign(longName, longLength);
    while (folder.size() > 3 && folder.back() == L'\\') // the trailing backslash, not a root's
        folder.pop_back();
    // The first call only measures. The length is passed explicitly, so no terminator is counted
    // or ends up in the text.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, folder.c_str(), static_cast<int>(folder.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, folder.c_str(), static_cast<int>(folder.size()), text.data(), size, nullptr, nullptr);
    return text;
}

LockResult tryLockFile(const std::string &path, LockHandle &handle, std::string &why)
{
    // Length -1 includes the terminating null, so even an empty path measures 1 and passes this
    // check.
    const int wideLength = ::MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    if (wideLength <= 0) {
        why = "its name cannot be used";
        return LockResult::cannotOpen;
    }
    std::wstring widePath(static_cast<std::size_t>(wideLength), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, widePath.data(), wideLength);

    // Created open to every account of the PC (read and write, nothing more): it
    // holds no data, and another account's connector must be able to lock it.
    PSECURITY_DESCRIPTOR everyone = nullptr;
    ::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;FRFW;;;WD)", SDDL_REVISION_1, &everyone, nullptr);
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, everyone, FALSE};

    // Sharing everything lets a second program open the file and reach LockFileEx, so contention
    // shows as heldElsewhere, not as a sharing violation.
    constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // A link or junction planted at the path is opened as itself, never followed.
    constexpr DWORD kFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
    HANDLE file = ::CreateFileW(widePath.c_str(), GENERIC_READ | FILE_APPEND_DATA, kShare,
                                everyone ? &attributes : nullptr, OPEN_ALWAYS, kFlags, nullptr);
    // Read before LocalFree, which could overwrite the thread's last error.
    DWORD error = file == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_SUCCESS;
    if (everyone)
        ::LocalFree(everyone);
    if (file == INVALID_HANDLE_VALUE && error == ERROR_ACCESS_DENIED) {
        // Another account's file we may not write: a lock needs only reading.
        file = ::CreateFileW(widePath.c_str(), GENERIC_READ, kShare, nullptr, OPEN_EXISTING, kFlags, nullptr);
        error = file == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_SUCCESS;
    }
    if (file == INVALID_HANDLE_VALUE) {
        why = reasonFor(error);
        return LockResult::cannotOpen;
    }
    // Zeroed so that a failed query reads as "not a plain file" below.
    BY_HANDLE_FILE_INFORMATION information = {};
    if (!::GetFileInformationByHandle(file, &information)
        || (information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        ::CloseHandle(file);
        why = (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? "it is a link" : "it is not a plain file";
        return LockResult::cannotOpen;
    }
    // Offset 0 with both length halves at MAXDWORD covers the whole range, so an empty file can be
    // locked too.
    OVERLAPPED whole = {};
    if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
        error = ::GetLastError();
        ::CloseHandle(file);
        // Contention is an expected outcome: `why` stays untouched.
        if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING)
            return LockResult::heldElsewhere;
        why = reasonFor(error);
        return LockResult::cannotOpen;
    }
    LockHandle held;
    held.native = file;
    // Any lock the caller's handle held before is closed only here, after the new one is won.
    handle = std::move(held);
    return LockResult::acquired;
}

} // namespace veltrix::platform
