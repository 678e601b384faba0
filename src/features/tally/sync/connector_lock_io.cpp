#include "features/tally/sync/connector_lock_io.h"

#include "features/tally/sync/connector_lock_platform.h"

#include "core/api_exception.h"

#include <QDir>

#include <optional>

namespace veltrix {

namespace {

class FileLock final : public ConnectorLock {
public:
    // `unplaced`: why the file has no place at all (no temporary folder).
    explicit FileLock(std::string path, std::string unplaced = {})
        : m_path(std::move(path)), m_unplaced(std::move(unplaced))
    {
    }
    ~FileLock() override { release(); }

    bool tryAcquire() override
    {
        if (m_handle)
            return true;
        platform::LockHandle handle;
        std::string why = m_unplaced;
        switch (why.empty() ? platform::tryLockFile(m_path, handle, why) : platform::LockResult::cannotOpen) {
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
    std::string m_unplaced;
    std::optional<platform::LockHandle> m_handle;
};

} // namespace

std::unique_ptr<ConnectorLock> createConnectorLock(const std::string &name, const std::string &folder)
{
    // Never QDir::tempPath(): for a TMPDIR naming no folder it gives an empty
    // path, and the lock would land in whatever folder the program runs in.
    const QString dir = QString::fromStdString(folder.empty() ? platform::systemTempFolder() : folder);
    if (dir.isEmpty() || QDir::isRelativePath(dir))
        return std::make_unique<FileLock>(name, "no temporary folder of this PC can be found");
    const QString path = QDir(dir).filePath(QString::fromStdString(name));
    return std::make_unique<FileLock>(QDir::toNativeSeparators(path).toStdString());
}

} // namespace veltrix
