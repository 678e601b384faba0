// Run through run_keychain_test.sh (ctest -L keychain): it provides a private
// HOME and D-Bus session and tells the tests which phase they are in.

#include "core/api_client.h"
#include "core/api_exception.h"
#include "core/keychain_token_store.h"
#include "core/prefs_store.h"
#include "data/repositories/auth_repository.h"
#include "support/await_task.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

using namespace veltrix;
using namespace veltrix::test;

namespace {

// Not the program's own entry: a developer's real sign-in stays untouched.
const QString kService = QStringLiteral("VeltrixKeychainTest");

bool inPhase(const char *phase)
{
    return qEnvironmentVariable("VELTRIX_KEYCHAIN_PHASE") == QLatin1String(phase);
}

// Every file under the private HOME that holds these bytes.
QStringList filesContaining(const QByteArray &needle)
{
    QStringList found;
    QDirIterator it(QDir::homePath(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle))
            found << file.fileName();
    }
    return found;
}

} // namespace

TEST(KeychainTokenStore, StoresReplacesAndClearsTheToken)
{
    if (!inPhase("available"))
        GTEST_SKIP() << "needs a private Secret Service: run through ctest -L keychain";

    KeychainTokenStore store(kService);
    runTask(store.clear());
    EXPECT_EQ(runTask(store.read()), std::nullopt);

    runTask(store.write("header.eyJmaXJtSWQiOiJmMSJ9.first-secret"));
    EXPECT_EQ(runTask(store.read()), "header.eyJmaXJtSWQiOiJmMSJ9.first-secret");

    runTask(store.write("header.payload.second-secret"));
    EXPECT_EQ(runTask(store.read()), "header.payload.second-secret");
    // A second store object sees the same entry: the value lives in the OS store.
    EXPECT_EQ(runTask(KeychainTokenStore(kService).read()), "header.payload.second-secret");

    runTask(store.clear());
    EXPECT_EQ(runTask(store.read()), std::nullopt);
    EXPECT_NO_THROW(runTask(store.clear()));
}

TEST(KeychainTokenStore, TheTokenIsNeverWrittenInPlainText)
{
    if (!inPhase("available"))
        GTEST_SKIP() << "needs a private Secret Service: run through ctest -L keychain";

    const std::string token = "header.payload.plain-text-canary-7f3a9c";
    KeychainTokenStore store(kService);
    runTask(store.write(token));
    EXPECT_EQ(runTask(store.read()), token);
    EXPECT_EQ(filesContaining(QByteArray::fromStdString("plain-text-canary-7f3a9c")), QStringList());
    runTask(store.clear());
}

TEST(KeychainUnavailable, EveryOperationFailsWithASentence)
{
    if (!inPhase("unavailable"))
        GTEST_SKIP() << "needs a process without a session bus: run through ctest -L keychain";

    KeychainTokenStore store(kService);
    for (int operation = 0; operation < 3; ++operation) {
        try {
            if (operation == 0)
                runTask(store.read());
            else if (operation == 1)
                runTask(store.write("header.payload.unavailable-canary"));
            else
                runTask(store.clear());
            ADD_FAILURE() << "operation " << operation << " did not fail";
        } catch (const ApiException &e) {
            EXPECT_EQ(e.message().rfind("The secure credential store of this computer cannot be used", 0), 0u)
                << e.message();
            EXPECT_FALSE(e.offline());
        }
    }
    EXPECT_EQ(filesContaining("unavailable-canary"), QStringList()) << "no plain-text fallback";
}

TEST(KeychainUnavailable, SignInFailsAndTheSessionRestoreEndsSignedOut)
{
    if (!inPhase("unavailable"))
        GTEST_SKIP() << "needs a process without a session bus: run through ctest -L keychain";

    QTemporaryDir dir;
    KeychainTokenStore store(kService);
    PrefsStore prefs(dir.path());
    runTask(prefs.open());
    // Nothing listens on this port: a sign-in that got past the store would fail
    // with the offline sentence instead, so the store's sentence shows where it stopped.
    ApiClient api(store, QUrl(QStringLiteral("http://127.0.0.1:9/api/v1")));
    AuthRepository auth(api, prefs);

    EXPECT_EQ(runTask(auth.restore()), std::nullopt);
    try {
        runTask(auth.login("a@b.c", "pw"));
        ADD_FAILURE() << "signed in without a credential store";
    } catch (const ApiException &e) {
        EXPECT_EQ(e.message().rfind("The secure credential store of this computer cannot be used", 0), 0u) << e.message();
    }
}
