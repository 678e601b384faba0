#pragma once

// The operating system's part of the connector lock: one exclusive,
// non-blocking lock on a whole file, freed when the handle closes.

#include <optional>
#include <string>

namespace veltrix::platform {

class LockHandle {
public:
    LockHandle() = default;
    LockHandle(LockHandle &&other) noexcept;
    LockHandle &operator=(LockHandle &&other) noexcept;
    LockHandle(const LockHandle &) = delete;
    LockHandle &operator=(const LockHandle &) = delete;
    ~LockHandle();

#ifdef _WIN32
    void *native = nullptr; // HANDLE
#else
    int native = -1;
#endif
};

// The system's temporary folder as an absolute path, found as the platform's
// own temporary files find it: on Windows GetTempPath (TMP, TEMP, the user's
// profile, the Windows folder); elsewhere TMPDIR when it names an existing
// folder by an absolute path, else the system's default (/tmp). Empty when
// none can be told.
std::string systemTempFolder();

enum class LockResult { acquired, heldElsewhere, cannotOpen };

// Opens the lock file without ever following a link (creating it, open to
// every account of the PC, when missing; read-only when it exists but may not
// be written) and locks it. On cannotOpen, `why` says what stood in the way.
LockResult tryLockFile(const std::string &path, LockHandle &handle, std::string &why);

} // namespace veltrix::platform
