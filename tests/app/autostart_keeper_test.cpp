// "Open Veltrix when I sign in to this PC" for a user who may connect Tally:
// on at the first sign-in and stored so, then following the user's choice,
// written to and removed from a private XDG_CONFIG_HOME.

#include "shell_fixture.h"

#include "app/autostart_keeper.h"
#include "core/autostart_entry.h"

#include <QFile>

namespace veltrix::test {
namespace {

#ifndef Q_OS_WIN

TEST_F(ShellTest, AutostartEntryFollowsTheChoiceOfAUserWhoMayConnect)
{
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    const auto restore = qScopeGuard([&] {
        if (saved.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", saved);
    });
    const QString file = config.filePath(QStringLiteral("autostart/veltrix.desktop"));

    startApp();
    new AutostartKeeper(app->authBloc(), app->connector(), AutostartEntry(QStringLiteral("/usr/lib/veltrix/veltrix")),
                        app.get());
    ASSERT_TRUE(waitForPage("loginScreen"));

    // A salesman has nothing for the program to do at sign-in.
    fillForm(QStringLiteral("salesman@alpha.test"), kPassword);
    QTest::keyClick(input("passwordInput"), Qt::Key_Return);
    ASSERT_TRUE(waitForPage("connectorHome"));
    QTest::qWait(100);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(app->connector().state().settings.openAtSignIn, std::nullopt);
    QTest::mouseClick(button("signOutButton"), Qt::LeftButton);
    ASSERT_TRUE(waitForPage("loginScreen"));

    // The owner's first sign-in turns it on and stores that as the choice.
    fillForm(QStringLiteral("owner@alpha.test"), kPassword);
    QTest::keyClick(input("passwordInput"), Qt::Key_Return);
    ASSERT_TRUE(waitForPage("connectorHome"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(file); }, 2000));
    EXPECT_TRUE(QTest::qWaitFor([&] {
        const auto stored = prefs->read("veltrix");
        return stored && stored->find(R"("openAtSignIn":true)") != std::string::npos;
    }));

    // Switched off in the settings, and on again.
    VeltrixSettings settings = app->connector().state().settings;
    settings.openAtSignIn = false;
    QCoro::waitFor(app->connector().saveSettings(settings));
    EXPECT_FALSE(QFile::exists(file));
    settings.openAtSignIn = true;
    QCoro::waitFor(app->connector().saveSettings(settings));
    EXPECT_TRUE(QFile::exists(file));
}

#endif

} // namespace
} // namespace veltrix::test
