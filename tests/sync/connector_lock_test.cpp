#include "features/tally/sync/connector_lock_io.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace veltrix;

namespace {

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

    auto sameProcessOther = createConnectorLock(kConnectorLockName, dir.path().toStdString());
    EXPECT_FALSE(sameProcessOther->tryAcquire());

    lock->release();
    EXPECT_EQ(probeFromAnotherProcess(dir.path()), "acquired");
    EXPECT_TRUE(sameProcessOther->tryAcquire());
    EXPECT_FALSE(lock->tryAcquire());
}

TEST(ConnectorLock, AnUnwritableFolderBehavesAsIfHeld)
{
    auto lock = createConnectorLock(kConnectorLockName, "/nonexistent-folder/for-sure");
    EXPECT_TRUE(lock->tryAcquire());
    lock->release();
}

TEST(ConnectorLock, NeverFollowsALinkPlantedInTheFolder)
{
    QTemporaryDir dir;
    const QString victim = dir.filePath("victim");
    ASSERT_TRUE(QFile::link(victim, dir.filePath(kConnectorLockName)));
    auto lock = createConnectorLock(kConnectorLockName, dir.path().toStdString());
    lock->tryAcquire();
    EXPECT_FALSE(QFile::exists(victim));
}
