#include "features/tally/sync/connector_lock_platform.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace veltrix::platform {

LockHandle::LockHandle(LockHandle &&other) noexcept : native(std::exchange(other.native, -1)) {}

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

LockResult tryLockFile(const std::string &path, LockHandle &handle)
{
    // The temporary folder is shared by every user: never follow a link planted there.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0)
        return LockResult::cannotOpen;
    // flock locks belong to the open file, so two handles conflict even inside
    // one process, like LockFileEx on Windows.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return LockResult::heldElsewhere;
    }
    LockHandle held;
    held.native = fd;
    handle = std::move(held);
    return LockResult::acquired;
}

} // namespace veltrix::platform
