// One program per user and data folder: a later launch, in a process of its
// own, hands its arguments to the first; what a crashed program left behind
// does not count.

#include "app/single_instance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace veltrix {
namespace {

// The tests that claim an instance share this name and are kept apart by their temporary folders.
// The lock file is expected in the folder as this name plus ".lock".
const char *const kName = "veltrix-test-instance";

struct Launch {
    // Stays -1 for a launch that did not end normally, so a killed or crashed one cannot pass for
    // exit code 0.
    int exitCode = -1;
    QString said;
};

// Runs the program's claim in a process of its own.
Launch launch(const QString &folder, const QStringList &arguments)
{
    QProcess process;
    // The holder takes the name and folder off the front, so everything after them reaches claim()
    // as the launch's arguments.
    process.start(QStringLiteral(VELTRIX_SINGLE_INSTANCE_HOLDER), QStringList{QString::fromLatin1(kName), folder} + arguments);
    // The running program answers from its event loop, which this wait keeps turning.
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 10000)) {
        // A launch still running after ten seconds is killed and waited for. Its exit status is
        // then not normal, which gives -1 below.
        process.kill();
        process.waitForFinished();
    }
    // Trimming removes the line end that puts() adds, so the text compares equal to "first" or
    // "handed over".
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()).trimmed()};
}

TEST(SingleInstance, ALaterLaunchHandsItsArgumentsToTheFirst)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    SingleInstance first(QString::fromLatin1(kName), folder.path());
    ASSERT_EQ(first.claim({}), SingleInstance::Claim::first);
    // Listening starts before the other process does, so its signal cannot be missed.
    QSignalSpy launched(&first, &SingleInstance::launched);

    // The empty argument must arrive as an element of its own, and the last one checks that text
    // outside ASCII survives the trip between processes.
    const QStringList arguments{QStringLiteral("--api-url"), QStringLiteral("http://127.0.0.1:8080/api/v1"), QString(),
                                QStringLiteral("Śrī Gaṇeśa Traders ₹")};
    const Launch later = launch(folder.path(), arguments);
    EXPECT_EQ(later.exitCode, 0);
    EXPECT_EQ(later.said, QStringLiteral("handed over"));
    // launch() turns the event loop, so the signal may be in already. Waiting then would look for
    // a second one and time out, hence the count first.
    ASSERT_TRUE(launched.count() == 1 || launched.wait(5000));
    EXPECT_EQ(launched.at(0).at(0).toStringList(), arguments);

    // A launch without arguments still has to signal, with an empty list.
    const Launch bare = launch(folder.path(), {});
    EXPECT_EQ(bare.said, QStringLiteral("handed over"));
    ASSERT_TRUE(launched.count() == 2 || launched.wait(5000));
    EXPECT_EQ(launched.at(1).at(0).toStringList(), QStringList());
}

TEST(SingleInstance, WhatACrashedProgramLeftDoesNotCount)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const Launch crashed = launch(folder.path(), {QStringLiteral("--crash")});
    ASSERT_EQ(crashed.said, QStringLiteral("first"));
    // The leftovers must really be there, or the claim below would succeed without proving
    // anything.
    ASSERT_TRUE(QFile::exists(QDir(folder.path()).filePath(QString::fromLatin1(kName) + QStringLiteral(".lock"))));
    SingleInstance next(QString::fromLatin1(kName), folder.path());
#ifndef Q_OS_WIN
    ASSERT_TRUE(QFile::exists(next.socketName())) << "the crashed program's socket is still there";
#endif

    EXPECT_EQ(next.claim({}), SingleInstance::Claim::first);
    QSignalSpy launched(&next, &SingleInstance::launched);
    // Being first is not enough: the new holder must also be reachable despite the old socket.
    EXPECT_EQ(launch(folder.path(), {QStringLiteral("again")}).said, QStringLiteral("handed over"));
    ASSERT_TRUE(launched.count() == 1 || launched.wait(5000));
    EXPECT_EQ(launched.at(0).at(0).toStringList(), QStringList{QStringLiteral("again")});
}

TEST(SingleInstance, ALockLeftUnderOurOwnProcessIdDoesNotCount)
{
    // An earlier run ended without freeing the lock, and this run got its
    // process id: the holder looks alive to Qt because it is this process.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile lock(QDir(folder.path()).filePath(QString::fromLatin1(kName) + QStringLiteral(".lock")));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    // Process id, program name and host name, one per line, all match this process.
    lock.write(QByteArray::number(QCoreApplication::applicationPid()) + '\n'
               + QCoreApplication::applicationName().toUtf8() + '\n' + QSysInfo::machineHostName().toUtf8() + '\n');
    lock.close();

    SingleInstance next(QString::fromLatin1(kName), folder.path());
    EXPECT_EQ(next.claim({}), SingleInstance::Claim::first);
}

TEST(SingleInstance, TheProgramThatEndedLetsGo)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    {
        // The inner block destroys the holder before the next launch, which must then become first
        // itself.
        SingleInstance first(QString::fromLatin1(kName), folder.path());
        ASSERT_EQ(first.claim({}), SingleInstance::Claim::first);
    }
    EXPECT_EQ(launch(folder.path(), {}).said, QStringLiteral("first"));
}

TEST(SingleInstance, OneNamePerDataFolder)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const QString name = SingleInstance::instanceName(data.path());
    EXPECT_TRUE(name.startsWith(QStringLiteral("veltrix-"))) << name.toStdString();
    // Another spelling of the same folder gives the same name, while a subfolder gives a different
    // one.
    EXPECT_EQ(SingleInstance::instanceName(data.path() + QStringLiteral("/./")), name);
    EXPECT_NE(SingleInstance::instanceName(data.filePath(QStringLiteral("other"))), name);
    EXPECT_EQ(SingleInstance::instanceName({}), SingleInstance::instanceName({})) << "the per-user folder";
}

} // namespace
} // namespace veltrix
