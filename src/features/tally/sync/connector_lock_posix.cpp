#include "features/tally/sync/connector_lock_platform.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace veltrix::platform {

LockHandle::LockHandle(LockHandle &&other) noexcept : native(std::exchange(other.native, -1)) { }

LockHandle &LockHandle::operator=(LockHandle &&other) noexcept
{
    if (this != &other) {
        if (native >= 0)
            ::close(native);
        native = std::exchange(other.native, -1);
    }
    return *this;
}

LockHandle::~LockHandle()
{
    if (native >= 0)
        ::close(native); // closing frees the lock
}

namespace {

std::string reasonFor(int error)
{
    switch (error) {
    case ELOOP:
        return "it is a link";
    case EISDIR:
        return "it is a folder";
    case EACCES:
    case EPERM:
        return "access is denied";
    default:
        return std::strerror(error);
    }
}

// The lock file, opened for the lock only. The temporary folder is shared by
// every account: never follow a link planted there, and never hang on a FIFO.
int openLockFile(const std::string &path, std::string &why)
{
    constexpr int kSafe = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int created = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | kSafe, 0666);
        if (created >= 0) {
            // Whatever our umask, another account's connector must be able to
            // open it too; it holds no data.
            ::fchmod(created, 0666);
            return created;
        }
        if (errno != EEXIST)
            break;
        // Not created with O_CREAT again: in a sticky folder the kernel may refuse
        // that for a file of another account even where the file's mode allows.
        int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | kSafe);
        if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
            fd = ::open(path.c_str(), O_RDONLY | kSafe); // an advisory lock needs no write access
        if (fd >= 0 || errno != ENOENT)
            return fd;
        // Removed between the two opens: try once more.
    }
    why = reasonFor(errno);
    return -1;
}

} // namespace

std::string systemTempFolder()
{
    // A TMPDIR naming no folder is passed over, as the C library's tmpfile()
    // does; a relative one too, since a lock file must not follow the
    // program's working folder.
    if (const char *dir = std::getenv("TMPDIR"); dir && dir[0] == '/') {
        struct stat status = {};
        if (::stat(dir, &status) == 0 && S_ISDIR(status.st_mode))
            return dir;
    }
    return P_tmpdir;
}

LockResult tryLockFile(const std::string &path, LockHandle &handle, std::string &why)
{
    const int fd = openLockFile(path, why);
    if (fd < 0) {
        if (why.empty())
            why = reasonFor(errno);
        return LockResult::cannotOpen;
    }
    struct stat status = {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        why = "it is not a plain file";
        return LockResult::cannotOpen;
    }
    // flock locks belong to the open file, so two handles conflict even inside
    // one process, like LockFileEx on Windows.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return LockResult::heldElsewhere;
        why = reasonFor(error);
        return LockResult::cannotOpen;
    }
    LockHandle held;
    held.native = fd;
    handle = std::move(held);
    return LockResult::acquired;
}

} // namespace veltrix::platform
