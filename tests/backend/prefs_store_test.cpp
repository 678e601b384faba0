/*
 * Exercises the settings store against a real folder inside a temporary directory. A second store
 * built on the same folder stands for a restart: what it reads must have come from prefs.json, not
 * from the memory of the first. The damage and failure cases prepare the folder by hand before a
 * store touches it. Tasks are run to their end by runTask, so each step finds the previous one
 * finished.
 */
#include "core/api_exception.h"
#include "core/prefs_store.h"
#include "support/await_task.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

using namespace veltrix;
using namespace veltrix::test;

namespace {

class PrefsStoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString folder = dir.filePath(QStringLiteral("Veltrix"));

    // Every call builds a new store and waits for its open(), so a value read from the result has
    // been through the file.
    PrefsStore opened()
    {
        PrefsStore store(folder);
        runTask(store.open());
        return store;
    }
    // Creates the folder first, because the damage test removes it before each row. The bytes
    // reach the disk when the QFile goes out of scope, before a store is opened.
    void putFile(const QByteArray &bytes)
    {
        QDir().mkpath(folder);
        QFile file(QDir(folder).filePath(QStringLiteral("prefs.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Hidden files are listed too, so a leftover whose name starts with a dot would also be
    // counted.
    QStringList filesInFolder() const { return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
};

} // namespace

TEST_F(PrefsStoreTest, ValuesSurviveARestart)
{
    {
        PrefsStore store = opened();
        EXPECT_EQ(store.read("last-user"), std::nullopt);
        runTask(store.write("last-user", R"({"id":"u1","name":"Ä"})"));
        runTask(store.write("veltrix", "{}"));
        EXPECT_EQ(store.read("veltrix"), "{}"); // at once, from memory
    }
    PrefsStore again = opened();
    EXPECT_EQ(again.read("last-user"), R"({"id":"u1","name":"Ä"})");
    EXPECT_EQ(again.read("veltrix"), "{}");
    EXPECT_EQ(filesInFolder(), QStringList{QStringLiteral("prefs.json")}) << "no temporary file left behind";
}

TEST_F(PrefsStoreTest, RemoveDeletesTheKeyOnDisk)
{
    {
        PrefsStore store = opened();
        runTask(store.write("last-user", "u"));
        runTask(store.write("veltrix", "s"));
        runTask(store.remove("last-user"));
        // Removing a key that was never written must finish without an exception.
        runTask(store.remove("never-there"));
        EXPECT_EQ(store.read("last-user"), std::nullopt);
    }
    PrefsStore again = opened();
    EXPECT_EQ(again.read("last-user"), std::nullopt);
    EXPECT_EQ(again.read("veltrix"), "s");
}

TEST_F(PrefsStoreTest, AnUnreadableFileIsKeptAsideAndTheStoreStartsEmpty)
{
    // JSON cut off in the middle, an array instead of an object, a number where text is expected,
    // and bytes that are not UTF-8.
    const QByteArray rows[] = {"{\"veltrix\": \"half-writ", "[1,2]", R"({"veltrix": 12})", "\xff\xfe{}"};
    for (const QByteArray &damaged : rows) {
        SCOPED_TRACE(damaged.toStdString());
        // Clears the file set aside for the previous row, or the count of one below would be
        // wrong.
        QDir(folder).removeRecursively();
        putFile(damaged);

        PrefsStore store = opened();
        EXPECT_EQ(store.read("veltrix"), std::nullopt);

        const QStringList files = filesInFolder();
        ASSERT_EQ(files.size(), 1);
        EXPECT_TRUE(files.front().startsWith(QStringLiteral("prefs.json.damaged-")));
        QFile kept(QDir(folder).filePath(files.front()));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), damaged);

        runTask(store.write("veltrix", "fresh"));
        EXPECT_EQ(opened().read("veltrix"), "fresh");
    }
}

TEST_F(PrefsStoreTest, AFailedWriteSaysSoAndLeavesTheOldFile)
{
    {
        PrefsStore store = opened();
        runTask(store.write("veltrix", "old"));
    }
    // A folder where the file should be: the save cannot replace it.
    const QString file = QDir(folder).filePath(QStringLiteral("prefs.json"));
    const QString kept = file + QStringLiteral(".kept");
    ASSERT_TRUE(QFile::rename(file, kept));
    ASSERT_TRUE(QDir().mkpath(file));

    // This store has not been opened; its first call is the write that must fail.
    PrefsStore store(folder);
    try {
        runTask(store.write("veltrix", "new"));
        ADD_FAILURE() << "the write did not fail";
    } catch (const ApiException &e) {
        EXPECT_EQ(e.message().rfind("Your settings could not be saved", 0), 0u) << e.message();
    }
    // Memory takes the new value although the save failed; only the file keeps the old one.
    EXPECT_EQ(store.read("veltrix"), "new");
    QFile old(kept);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(nlohmann::json::parse(old.readAll().toStdString())["veltrix"], "old");
}
