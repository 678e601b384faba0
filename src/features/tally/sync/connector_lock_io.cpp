#include "features/tally/sync/connector_lock_io.h"

#include "features/tally/sync/connector_lock_platform.h"

#include "core/api_exception.h"

#include <QDir>

#include <optional>

namespace veltrix {

namespace {

class FileLock final : public ConnectorLock {
public:
    explicit FileLock(std::string path) : m_path(std::move(path)) { }
    ~FileLock() override { release(); }

    bool tryAcquire() override
    {
        if (m_handle)
            return true;
        platform::LockHandle handle;
        std::string why;
        switch (platform::tryLockFile(m_path, handle, why)) {
        case platform::LockResult::acquired:
            m_handle = std::move(handle);
            return true;
        case platform::LockResult::heldElsewhere:
            return false;
        case platform::LockResult::cannotOpen:
            break;
        }
        // Syncing without the lock could run beside another program that syncs
        // this PC's TallyPrime; nothing is synced until the file can be used.
        throw ApiException("The lock file " + m_path + " cannot be used (" + why
                           + "), so Tally is not synced from this PC until it can be.");
    }

    void release() override { m_handle.reset(); }

private:
    std::string m_path;
    std::optional<platform::LockHandle> m_handle;
};

} // namespace

std::unique_ptr<ConnectorLock> createConnectorLock(const std::string &name, const std::string &folder)
{
    const QString dir = folder.empty() ? QDir::tempPath() : QString::fromStdString(folder);
    const QString path = QDir(dir).filePath(QString::fromStdString(name));
    return std::make_unique<FileLock>(QDir::toNativeSeparators(path).toStdString());
}

} // namespace veltrix
