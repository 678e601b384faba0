/*
 * Drives the activity dialog and the setup guide through child widgets found by object name, with
 * the controller of a HomeFixture behind them. Each test opens the preferences and runs that task
 * to its end before it builds a widget. Actions go in through the controller or a button click,
 * and results are read back from widget texts, the clipboard and the controller's state. What
 * finishes later, such as the connection attempt, is polled for with the QTRY macros.
 */
#include "home/home_fixture.h"
#include "support/await_task.h"

#include "features/tally/ui/activity_dialog.h"
#include "features/tally/ui/tally_setup_guide.h"
#include "shared/confirm_dialog.h"

#include <gtest/gtest.h>
#include <veltrix_version.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

using namespace veltrix;
using namespace veltrix::hometest;

namespace {

// Rows come back in display order, so index 0 is the top of the list.
QStringList listed(const ActivityDialog &dialog)
{
    QStringList lines;
    const auto *list = dialog.findChild<QListWidget *>(QStringLiteral("activityList"));
    for (int i = 0; i < list->count(); ++i)
        lines << list->item(i)->text();
    return lines;
}

} // namespace

TEST(ActivityDialog, ListsTheEventsNewestFirstAndCopiesTheReport)
{
    HomeFixture f;
    test::runTask(f.prefs.open());
    ActivityDialog dialog(f.cubit);
    EXPECT_TRUE(dialog.findChild<QLabel *>(QStringLiteral("activityNote"))
                    ->text()
                    .contains(QStringLiteral("Kept in memory only; nothing is written to disk.")));
    EXPECT_EQ(dialog.findChild<QLabel *>(QStringLiteral("activityVersion"))->text(),
              QStringLiteral("Veltrix ") + QString::fromUtf8(veltrix::kVersion));
    EXPECT_TRUE(listed(dialog).isEmpty());

    f.cubit.setAllowed(true); // signs in, then finds Tally not answering
    QTRY_COMPARE(f.cubit.state().connection, TallyConnection::notRunning);
    // Moving the fixture's clock on by a minute gives the pause its own time, 14:31 against 14:30
    // for the two earlier events, so the order can be read from the lines.
    f.now = f.now.addSecs(60);
    test::runTask(f.cubit.setPaused(true));

    // The dialog follows the controller while it is open.
    const QStringList lines = listed(dialog);
    // An assertion, since the lines below index three entries; on failure it prints what was
    // listed.
    ASSERT_EQ(lines.size(), 3) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("08/03/2025 14:31:00  Syncing paused"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("08/03/2025 14:30:00  Tally is not answering on localhost:9000")));
    EXPECT_EQ(lines[2], QStringLiteral("08/03/2025 14:30:00  Signed in with an account that may sync Tally"));

    dialog.findChild<QPushButton *>(QStringLiteral("copyDiagnosticsButton"))->click();
    const QString copied = QApplication::clipboard()->text();
    EXPECT_EQ(copied, dialog.diagnostics());
    EXPECT_TRUE(copied.contains(QStringLiteral("Paused: yes")));
    EXPECT_TRUE(copied.contains(QStringLiteral("Activity (the last 3, newest first)\n") + lines.join(u'\n')));
    // The dialog has not been shown at this point, so isVisible() would be false for its children;
    // isVisibleTo() asks whether the label would show along with the dialog.
    EXPECT_TRUE(dialog.findChild<QLabel *>(QStringLiteral("diagnosticsCopied"))->isVisibleTo(&dialog));

    // Runs only when the variable names a folder; otherwise the test passes without showing a
    // window. The short wait lets the event loop lay out and paint the dialog before it is
    // grabbed.
    if (const QByteArray folder = qgetenv("VELTRIX_SCREENSHOTS"); !folder.isEmpty()) {
        dialog.show();
        QTest::qWait(50);
        dialog.grab().save(QDir(QString::fromLocal8Bit(folder)).filePath(QStringLiteral("activity_dialog.png")));
    }
    f.cubit.setAllowed(false);
}

TEST(ActivityDialog, SyncNowWhilePausedAsksToResume)
{
    HomeFixture f;
    test::runTask(f.prefs.open());
    test::runTask(f.cubit.setPaused(true));
    // Declared after the fixture and so destroyed before it, while the controller it was given
    // still exists.
    TallySetupGuide guide(f.cubit, QStringLiteral("owner@example.com"), {});
    auto *pause = guide.findChild<QPushButton *>(QStringLiteral("pauseButton"));
    EXPECT_EQ(pause->text(), QStringLiteral("Resume syncing"));
    EXPECT_TRUE(guide.findChild<QWidget *>(QStringLiteral("pausedNotice"))->isVisibleTo(&guide));
    auto *syncNow = guide.findChild<QPushButton *>(QStringLiteral("syncNowButton"));
    // The button stays enabled during a pause. This has to hold before going on, because click()
    // does nothing on a disabled button.
    ASSERT_TRUE(syncNow->isEnabled());

    // The answer is set before the click that asks the question, and again for the second click.
    ui::setNextConfirmAnswer(false);
    syncNow->click();
    EXPECT_TRUE(f.cubit.paused()) << "declined: still paused";

    ui::setNextConfirmAnswer(true);
    syncNow->click();
    QTRY_VERIFY(!f.cubit.paused());
    EXPECT_EQ(pause->text(), QStringLiteral("Pause syncing"));
    EXPECT_FALSE(guide.findChild<QWidget *>(QStringLiteral("pausedNotice"))->isVisibleTo(&guide));
    // Resuming leads on to a connection attempt, so the test waits for that to settle rather than
    // end with a sync under way.
    QTRY_VERIFY(!f.cubit.state().syncing && f.cubit.state().connection == TallyConnection::notRunning);
}
