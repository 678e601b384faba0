/*
 * Exercises the lock that lets one program at a time sync Tally: who gets it, who is turned away,
 * and what happens when its file cannot be opened. A test builds locks in this process and may set
 * them against a second lock object or a separate probe program, whose printed text is the
 * verdict. Some of the cases outside Windows also change process-wide state (environment, working
 * folder, umask) and put it back before they end.
 */
#include "features/tally/sync/connector_lock_io.h"

#include "core/api_exception.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <QCoreApplication>

#include <cstdio>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

using namespace veltrix;

namespace {

// Waits for the probe to end, so nothing it did overlaps the caller's next step. The output is
// trimmed because callers compare it whole, as "busy" or "acquired". A run past ten seconds fails
// the test but still returns what was printed.
std::string probeFromAnotherProcess(const QString &folder)
{
    QProcess probe;
    probe.start(QStringLiteral(CONNECTOR_LOCK_PROBE), {folder});
    EXPECT_TRUE(probe.waitForFinished(10000));
    return probe.readAllStandardOutput().trimmed().toStdString();
}

} // namespace

TEST(ConnectorLock, OnlyOneProgramHoldsItAndReleaseHandsItOver)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto lock = createConnectorLock(kConnectorLockName, dir.path().toStdString());

    ASSERT_TRUE(lock->tryAcquire());
    EXPECT_TRUE(lock->tryAcquire()) << "holding it already counts as holding it";
    EXPECT_EQ(probeFromAnotherProcess(dir.path()), "busy");

    // A second object in the same process is a case of its own: locks owned by a process, such as
    // POSIX record locks, would let it in although the probe is kept out.
    auto sameProcessOther = createConnectorLock(kConnectorLockName, dir.path().toStdString());
    EXPECT_FALSE(sameProcessOther->tryAcquire());

    lock->release();
    // The probe takes the lock and exits, and its hold must end with it, or the next line could
    // not acquire.
    EXPECT_EQ(probeFromAnotherProcess(dir.path()), "acquired");
    EXPECT_TRUE(sameProcessOther->tryAcquire());
    EXPECT_FALSE(lock->tryAcquire());
}

// Whatever stands at the lock's path, a lock file that cannot be opened is
// never taken for a lock held: nobody may sync, and the reason names the file.
struct UnusableRow {
    const char *name;
    std::function<void(const QString &folder, const QString &lockPath)> plant;
};

class UnusableLockFile : public ::testing::TestWithParam<UnusableRow> { };

TEST_P(UnusableLockFile, StopsTheSyncWithAReasonNamingTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // One level below the temporary directory, so that a row can delete the folder and "../victim"
    // still lands inside the directory that is cleaned up.
    const QString folder = dir.filePath("temp");
    const QString lockPath = QDir(folder).filePath(kConnectorLockName);
    ASSERT_TRUE(QDir().mkpath(folder));
    GetParam().plant(folder, lockPath);

    // Creation stays outside the try block: only tryAcquire() may report the unusable file.
    auto lock = createConnectorLock(kConnectorLockName, folder.toStdString());
    try {
        lock->tryAcquire();
        ADD_FAILURE() << "a lock file that cannot be opened counted as a lock";
    } catch (const ApiException &e) {
        EXPECT_NE(e.message().find(QDir::toNativeSeparators(lockPath).toStdString()), std::string::npos) << e.message();
        EXPECT_NE(e.message().find("Tally is not synced from this PC"), std::string::npos) << e.message();
    }
    // rfind with position 0 matches only at the start, so this is a "starts with" check.
    EXPECT_EQ(probeFromAnotherProcess(folder).rfind("unusable: The lock file ", 0), 0u);
    EXPECT_FALSE(QFile::exists(dir.filePath("victim"))) << "a link was followed";
    // Releasing a lock that was never acquired must pass without an exception.
    lock->release();
}

INSTANTIATE_TEST_SUITE_P(
    ConnectorLock, UnusableLockFile,
    ::testing::Values(
        UnusableRow{"FolderMissing", [](const QString &folder, const QString &) { QDir(folder).removeRecursively(); }},
        UnusableRow{"FolderInItsPlace", [](const QString &, const QString &path) { QDir().mkpath(path); }},
        UnusableRow{"LinkToNothing", [](const QString &folder,
                                        const QString &path) { QFile::link(QDir(folder).filePath("../victim"), path); }},
        UnusableRow{"LinkToAFile",
                    [](const QString &folder, const QString &path) {
    // The target exists and can be opened, so this row is refused for being a link and not for
    // leading nowhere.
    QFile target(QDir(folder).filePath("target"));
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    QFile::link(target.fileName(), path);
                    }}),
    [](const auto &row) { return std::string(row.param.name); });

#ifndef _WIN32
// A TMPDIR naming a folder that does not exist: the lock goes to the system's
// temporary folder, as the C library's temporary files do, and never follows
// the folder a program was started from. Two programs started from two folders
// still exclude each other.
TEST(ConnectorLock, ATemporaryFolderThatDoesNotExistFallsBackToTheSystems)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString started[] = {dir.filePath(QStringLiteral("first")), dir.filePath(QStringLiteral("second"))};
    for (const QString &folder : started)
        ASSERT_TRUE(QDir().mkpath(folder));
    const std::string name = "veltrix-lock-test-" + std::to_string(QCoreApplication::applicationPid()) + ".lock";
    const QString systemFile = QDir(QStringLiteral(P_tmpdir)).filePath(QString::fromStdString(name));
    const QByteArray tmpdir = qgetenv("TMPDIR");
    const QString workingFolder = QDir::currentPath();
    // A shared_ptr runs its deleter even for a null pointer, so this cleans up on every exit, a
    // failed ASSERT included. It is declared before the locks and therefore runs after they are
    // destroyed.
    const std::shared_ptr<void> restore(nullptr, [&](void *) {
        qputenv("TMPDIR", tmpdir);
        QDir::setCurrent(workingFolder);
        QFile::remove(systemFile);
    });
    qputenv("TMPDIR", dir.filePath(QStringLiteral("gone")).toLocal8Bit());

    ASSERT_TRUE(QDir::setCurrent(started[0]));
    auto first = createConnectorLock(name);
    ASSERT_TRUE(first->tryAcquire());
    // A path relative to the working folder would now name a different file, and both locks would
    // succeed.
    ASSERT_TRUE(QDir::setCurrent(started[1]));
    auto second = createConnectorLock(name);
    EXPECT_FALSE(second->tryAcquire()) << "a program started from another folder synced beside the first";

    EXPECT_TRUE(QFile::exists(systemFile));
    for (const QString &folder : started)
        EXPECT_TRUE(QDir(folder).isEmpty()) << "a lock file in the working folder " << folder.toStdString();
    first->release();
    EXPECT_TRUE(second->tryAcquire());
}

TEST(ConnectorLock, IsCreatedOpenToEveryAccount)
{
    QTemporaryDir dir;
    // Under this umask a plain open with mode 0666 yields 0600, so the final check passes only if
    // the lock sets the mode itself. The old mask returns before any ASSERT can leave the test.
    const mode_t previous = ::umask(077);
    auto lock = createConnectorLock(kConnectorLockName, dir.path().toStdString());
    const bool got = lock->tryAcquire();
    ::umask(previous);
    ASSERT_TRUE(got);
    struct stat status = {};
    ASSERT_EQ(::stat(QDir(dir.path()).filePath(kConnectorLockName).toLocal8Bit().constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0666u);
}

// Another account's program against a lock file this one may not write (made
// by root with mode 0644 in a folder like /tmp): it still takes part in the lock.
TEST(ConnectorLock, AFileOfAnotherAccountIsLockedReadOnly)
{
    if (::geteuid() != 0 || QStandardPaths::findExecutable("setpriv").isEmpty())
        GTEST_SKIP() << "needs root and setpriv to act as another account";
    QTemporaryDir dir;
    // QTemporaryDir makes a folder private to its owner; the other account must be able to enter
    // it.
    ASSERT_EQ(::chmod(dir.path().toLocal8Bit().constData(), 01777), 0);
    QFile file(QDir(dir.path()).filePath(kConnectorLockName));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Readable but not writable for the other account, whatever umask the file was created under.
    ASSERT_EQ(::chmod(file.fileName().toLocal8Bit().constData(), 0644), 0);

    const auto asAnotherAccount = [&] {
        QProcess probe;
        probe.start(QStringLiteral("setpriv"), {"--reuid=daemon", "--regid=daemon", "--clear-groups",
                                                QStringLiteral(CONNECTOR_LOCK_PROBE), dir.path()});
        EXPECT_TRUE(probe.waitForFinished(10000));
        return probe.readAllStandardOutput().trimmed().toStdString();
    };

    auto lock = createConnectorLock(kConnectorLockName, dir.path().toStdString());
    ASSERT_TRUE(lock->tryAcquire());
    EXPECT_EQ(asAnotherAccount(), "busy") << "the other account synced beside us";
    lock->release();
    EXPECT_EQ(asAnotherAccount(), "acquired");
}
#endif
