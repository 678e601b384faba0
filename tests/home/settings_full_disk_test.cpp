// Settings saved on a full disk. Run through run_in_mount_namespace.sh, which
// gives the test a private mount namespace: it mounts a small tmpfs as the
// preferences folder and fills it.

#include "home/home_fixture.h"

#include "features/tally/ui/tally_settings_dialog.h"
#include "support/await_task.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

using namespace veltrix;
using namespace veltrix::hometest;

namespace {

const std::string kLastUser = R"({"id":"u1","email":"asha@demo.test","fullName":"Asha Rao","firm":{"id":"f1"}})";
// The dialog and the command line tool are both held to this exact text, including the system's
// wording for a full disk.
const QString kDiskFull = QStringLiteral("Your settings could not be saved (No space left on device). "
                                         "Check that there is free space on the disk, then try again.");

// A file that cannot be opened gives the same empty result as an empty file, so a caller comparing
// two reads must first check that one is not empty.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes until the file system says it is full.
void fill(const QString &folder)
{
    QFile filler(QDir(folder).filePath(QStringLiteral("filler")));
    // Unbuffered, so each write reaches the file system and a full disk shows up in its return
    // value. ASSERT_TRUE returns only from this helper, not from the calling test.
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray block(4096, 'x');
    // A short write or -1 ends the loop; the file stays behind and keeps the space taken.
    while (filler.write(block) == block.size()) {
    }
}

// A small tmpfs mounted over a folder for the test's lifetime.
class SmallDisk {
public:
    explicit SmallDisk(QString folder) : m_folder(std::move(folder))
    {
        // The mount point has to exist before mount is called.
        QDir().mkpath(m_folder);
        // 64k is room for 16 blocks of 4096 bytes, so filling it takes only a few writes.
        if (::mount("tmpfs", m_folder.toLocal8Bit().constData(), "tmpfs", 0, "size=64k") == 0)
            m_mounted = true;
        else
            m_why = std::strerror(errno);
    }
    ~SmallDisk()
    {
        // Unmounts only what this object mounted. MNT_DETACH takes the folder out of the tree at
        // once, even if something still has a file open there.
        if (m_mounted)
            ::umount2(m_folder.toLocal8Bit().constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    // Empty unless the mount failed.
    const std::string &why() const { return m_why; }

private:
    QString m_folder;
    bool m_mounted = false;
    std::string m_why;
};

} // namespace

// The settings dialog's Save on a full disk: the old preferences file stays
// whole (Tally address, excluded companies and the remembered user survive the
// next start), the dialog stays open with what the user typed and says why, and
// veltrixctl fails with the same sentence. Once there is room, Save goes through.
TEST(FullDisk, ASettingsWriteKeepsTheOldFileAndSaysWhy)
{
    QTemporaryDir scratch;
    const QString folder = scratch.filePath(QStringLiteral("data"));
    // Declared after scratch and so destroyed before it: the tmpfs is gone by the time the
    // temporary directory is removed.
    SmallDisk disk(folder);
    if (!disk.mounted())
        GTEST_SKIP() << "No private tmpfs can be mounted here (" << disk.why()
                     << "); run it through ctest, which gives it a mount namespace where the system allows one.";

    VeltrixSettings stored;
    stored.host = "tally-pc";
    stored.port = 9001;
    stored.excluded = {"guid-b"};
    {
        // The preferences are written while there is still room, and the inner scope destroys this
        // store before the disk is filled.
        PrefsStore seed(folder);
        test::runTask(seed.open());
        test::runTask(seed.write("veltrix", stored.toJson().dump()));
        test::runTask(seed.write("last-user", kLastUser));
    }
    const QString file = QDir(folder).filePath(QStringLiteral("prefs.json"));
    const QByteArray before = contents(file);
    // Guards the later comparisons, since two failed reads would also be equal.
    ASSERT_FALSE(before.isEmpty());
    fill(folder);

    FakeTallyRepository repository;
    PrefsStore prefs(folder);
    test::runTask(prefs.open());
    // The client factory ignores the host and port it is given and uses port 1 on the local
    // machine with 500 ms timeouts, so neither "tally-pc" nor "accounts-pc" is contacted through
    // it.
    VeltrixCubit cubit(repository, prefs, false, std::make_unique<NoLock>(), [](const std::string &, int) {
        TallyClientOptions quick;
        quick.connectTimeout = std::chrono::milliseconds(500);
        quick.runningTimeout = std::chrono::milliseconds(500);
        return std::make_unique<TallyClient>("127.0.0.1", 1, quick);
    });
    cubit.start();
    // Confirms the stored settings were loaded from the full disk, so the dialog starts from them
    // and not from defaults.
    ASSERT_EQ(cubit.state().settings, stored);

    TallySettingsDialog dialog(cubit);
    dialog.show();
    auto *host = dialog.findChild<QLineEdit *>(QStringLiteral("hostField"));
    auto *save = dialog.findChild<QPushButton *>(QStringLiteral("saveButton"));
    auto *saveError = dialog.findChild<QLabel *>(QStringLiteral("saveError"));
    ASSERT_NE(saveError, nullptr);
    host->setText(QStringLiteral("accounts-pc"));
    // click() runs the connected slots before it returns, and the checks follow without waiting,
    // so the failure must be shown by then.
    save->click();

    EXPECT_TRUE(dialog.isVisible()) << "closed as if saved";
    // Asks whether the label would show when the dialog does, so a hidden label fails even if its
    // text is right.
    EXPECT_TRUE(saveError->isVisibleTo(&dialog));
    EXPECT_EQ(saveError->text(), kDiskFull);
    EXPECT_EQ(host->text(), QStringLiteral("accounts-pc"));
    EXPECT_EQ(contents(file), before) << "the old file must stay whole";
    // entryList sorts by name by default, which is why filler comes first.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), (QStringList{"filler", "prefs.json"})) << "no temporary file left";

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Points the tool at the same full folder, so its logout meets the same write failure as the
    // dialog.
    env.insert(QStringLiteral("VELTRIX_DATA_DIR"), folder);
    env.insert(QStringLiteral("VELTRIX_TOKEN_STORE"), QStringLiteral("memory"));
    env.insert(QStringLiteral("VELTRIX_API_URL"), QStringLiteral("http://127.0.0.1:9/api/v1"));
    QProcess ctl;
    ctl.setProcessEnvironment(env);
    ctl.start(QStringLiteral(VELTRIXCTL_PATH), {QStringLiteral("logout")});
    // Also false if the program could not be started, so the exit code below belongs to a real
    // run.
    ASSERT_TRUE(ctl.waitForFinished(30000));
    EXPECT_EQ(ctl.exitCode(), 1);
    EXPECT_EQ(QString::fromUtf8(ctl.readAllStandardError()), kDiskFull + QLatin1Char('\n'));
    EXPECT_EQ(contents(file), before);

    // A new store has to read from the disk, so these values do not come from what prefs holds in
    // memory.
    PrefsStore reopened(folder);
    test::runTask(reopened.open());
    EXPECT_EQ(reopened.read("veltrix"), stored.toJson().dump());
    EXPECT_EQ(reopened.read("last-user"), kLastUser);

    // Deleting the filler makes room again. The second click uses the same dialog without
    // retyping, so "accounts-pc" must have survived the failed save.
    ASSERT_TRUE(QFile::remove(QDir(folder).filePath(QStringLiteral("filler"))));
    save->click();
    EXPECT_FALSE(dialog.isVisible());
    PrefsStore afterwards(folder);
    test::runTask(afterwards.open());
    // A missing entry is parsed as an empty object, so it shows up as a wrong host instead of a
    // parse error.
    EXPECT_EQ(VeltrixSettings::fromJson(nlohmann::json::parse(afterwards.read("veltrix").value_or("{}"))).host, "accounts-pc");
}
