// The XDG autostart entry, written and removed under a private
// XDG_CONFIG_HOME; the desktop's own checker reads what was written.

#include "core/api_exception.h"
#include "core/autostart_entry.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace veltrix {
namespace {

#ifndef Q_OS_WIN

// Points XDG_CONFIG_HOME at a temporary folder for each test and puts the old value back
// afterwards, so the user's own autostart folder stays untouched.
class AutostartEntryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body, which would otherwise write without a private
        // folder.
        ASSERT_TRUE(config.isValid());
        m_saved = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    }
    void TearDown() override
    {
        // A null array means the variable was not set at all; one that was set but empty is
        // restored as empty.
        if (m_saved.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", m_saved);
    }

    QString file() const { return config.filePath(QStringLiteral("autostart/veltrix.desktop")); }

    // A missing file reads as an empty text, so the comparisons fail with a readable message.
    QString read() const
    {
        QFile entry(file());
        return entry.open(QIODevice::ReadOnly) ? QString::fromUtf8(entry.readAll()) : QString();
    }

    // Deleted with its contents when the fixture goes, after TearDown has restored the variable.
    QTemporaryDir config;

private:
    QByteArray m_saved;
};

TEST_F(AutostartEntryTest, WrittenAndRemoved)
{
    const AutostartEntry entry(QStringLiteral("/usr/lib/veltrix/veltrix"));
    EXPECT_TRUE(entry.defaultOn());
    EXPECT_FALSE(entry.present());
    EXPECT_EQ(entry.location(), file());

    entry.write();
    EXPECT_TRUE(entry.present());
    // The whole file is compared, so an added, missing or reordered line fails the test.
    EXPECT_EQ(read(), QStringLiteral("[Desktop Entry]\n"
                                     "Type=Application\n"
                                     "Name=Veltrix\n"
                                     "Comment=Keeps your TallyPrime companies in step with your billing service\n"
                                     "Exec=/usr/lib/veltrix/veltrix --background\n"
                                     "TryExec=/usr/lib/veltrix/veltrix\n"
                                     "Icon=veltrix\n"
                                     "Terminal=false\n"
                                     "X-GNOME-Autostart-enabled=true\n"));

    // Written again for a program that moved.
    AutostartEntry(QStringLiteral("/opt/veltrix/veltrix")).write();
    // The new path lands in the same file, since the location does not depend on the program.
    EXPECT_TRUE(read().contains(QStringLiteral("\nExec=/opt/veltrix/veltrix --background\n")));

    // This object was made for the old path, yet it removes the entry the second one wrote.
    entry.remove();
    EXPECT_FALSE(entry.present());
    EXPECT_FALSE(QFile::exists(file()));
    EXPECT_NO_THROW(entry.remove()) << "nothing to remove is no failure";
}

TEST_F(AutostartEntryTest, ProgramPathsAreQuotedAsDesktopEntriesNeed)
{
    struct Row {
        const char *program;
        const char *exec; // the Exec line as it stands in the file
    };
    // A space calls for quotes, and a percent sign is doubled. Inside quotes, a dollar sign, a
    // quote or a backslash gets a backslash, and the file format then doubles each backslash: the
    // single one in the last path becomes two, then four.
    for (const Row &row : std::initializer_list<Row>{
             {"/usr/lib/veltrix/veltrix", R"(Exec=/usr/lib/veltrix/veltrix --background)"},
             {"/home/asha/My Apps/veltrix", R"(Exec="/home/asha/My Apps/veltrix" --background)"},
             {"/opt/100%/veltrix", R"(Exec=/opt/100%%/veltrix --background)"},
             {"/opt/$HOME/\"x\"/veltrix", R"(Exec="/opt/\\$HOME/\\"x\\"/veltrix" --background)"},
             {"/opt/back\\slash/veltrix", R"(Exec="/opt/back\\\\slash/veltrix" --background)"},
         }) {
        SCOPED_TRACE(row.program);
        const AutostartEntry entry(QString::fromUtf8(row.program));
        entry.write();
        // The line breaks on both sides make this match a complete line, not part of a longer one.
        EXPECT_TRUE(read().contains(u'\n' + QString::fromUtf8(row.exec) + u'\n')) << read().toStdString();
    }
}

TEST_F(AutostartEntryTest, TheDesktopsCheckerAcceptsIt)
{
    const QString validate = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    // Skipped rather than failed, so the suite also runs on machines without the tool.
    if (validate.isEmpty())
        GTEST_SKIP() << "desktop-file-validate is not installed (scripts/install-deps installs desktop-file-utils)";
    // One plain path, and one that needs both quotes for its space and an escape for its dollar
    // sign.
    for (const char *program : {"/usr/lib/veltrix/veltrix", "/home/asha/My Apps/$veltrix"}) {
        SCOPED_TRACE(program);
        AutostartEntry(QString::fromUtf8(program)).write();
        QProcess check;
        check.start(validate, {file()});
        // Stops the test if the checker hangs, as the exit code below means nothing before it has
        // finished.
        ASSERT_TRUE(check.waitForFinished(10000));
        const QString said = QString::fromUtf8(check.readAllStandardOutput() + check.readAllStandardError());
        EXPECT_EQ(check.exitCode(), 0) << said.toStdString();
        // Silence is required as well, because the checker can print a warning and still exit with
        // 0.
        EXPECT_TRUE(said.trimmed().isEmpty()) << said.toStdString();
    }
}

TEST_F(AutostartEntryTest, AFolderThatCannotBeMadeIsASentence)
{
    // The configuration "folder" is a file: the autostart folder cannot be made in it.
    QFile blocker(config.filePath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Replaces the value from SetUp; TearDown restores the one saved before either.
    qputenv("XDG_CONFIG_HOME", blocker.fileName().toUtf8());
    try {
        AutostartEntry(QStringLiteral("/usr/lib/veltrix/veltrix")).write();
        // Reached only if write returns normally; FAIL leaves the test at once.
        FAIL() << "no failure";
    } catch (const ApiException &e) {
        // Only the opening is compared, leaving the rest of the message free to vary.
        EXPECT_TRUE(e.message().starts_with("Veltrix could not be set to open when you sign in: ")) << e.message();
    }
}

#endif

} // namespace
} // namespace veltrix
