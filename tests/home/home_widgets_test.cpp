/*
 * Tests the home screen's guide, companies list, waiting line and dialog, settings dialog and
 * account notice by what a user would read or press. States go in through render(), or come from
 * the fixture's cubit when a test lets it work, and results are read from child widgets found by
 * object name. Clicks travel the other way, through the cubit or a view to the fake repository,
 * which records actions and counts loads. Those replies arrive on timers, so results that depend
 * on them are awaited with the QTRY macros. The fixture is built before the views and so outlives
 * them.
 */
#include "home/home_fixture.h"
#include "support/await_task.h"

#include "data/repositories/auth_repository.h"
#include "features/auth/auth_bloc.h"
#include "features/tally/ui/connector_home.h"
#include "features/tally/ui/tally_companies_list.h"
#include "features/tally/ui/tally_settings_dialog.h"
#include "features/tally/ui/tally_setup_guide.h"
#include "features/tally/ui/waiting_cubit.h"
#include "features/tally/ui/waiting_view.h"
#include "shared/data_table_view.h"
#include "shared/status_badge.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace veltrix;
using namespace veltrix::hometest;

namespace {

// Presses a button of the next modal dialog as soon as it is up.
void answerNextModal(const QString &buttonName)
{
    // Has to be called before the step that opens the dialog, since that step holds the test until
    // it is answered; the timer then fires inside the dialog's own event loop. The button's name
    // is captured by value because this function has long returned by then.
    QTimer::singleShot(0, [buttonName] {
        // The assertions return from the lambda only. They mark the test as failed but do not stop
        // its body.
        QWidget *modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        auto *button = modal->findChild<QPushButton *>(buttonName);
        ASSERT_NE(button, nullptr);
        button->click();
    });
}

QMenu *openPopupMenu()
{
    // Gives null when no popup is open or when the open one is not a menu, so callers assert on
    // the result before using it.
    return qobject_cast<QMenu *>(QApplication::activePopupWidget());
}

// The state leads to three rows, not two: "a" is open and linked, "b" is open but not linked, and
// "c" is linked but not open. Tests that use it can compare the three kinds side by side.
VeltrixState twoCompanies(const QDateTime &now)
{
    VeltrixState state;
    state.connection = TallyConnection::connected;
    state.loaded = true;
    state.tallyCompanies = {openCompany("a", "alpha traders"), openCompany("b", "Beta Stores")};
    TallyCompany alpha = linkedCompany("a", "alpha traders");
    // 120 seconds before the injected clock, which the row words as "Synced 2 minutes ago".
    alpha.lastSyncAt = now.addSecs(-120);
    alpha.voucherCount = 412;
    alpha.mirrorFirmId = "firm-a";
    TallyMirrorReport report;
    report.parties = 3;
    // Twelve parties that all differ, from 100 against 90 up to 1200 against 1080: two more than
    // the badge's tooltip has room for.
    for (int i = 1; i <= 12; ++i)
        report.mismatches.push_back({"Party " + std::to_string(i), 100.0 * i, 90.0 * i});
    alpha.mirrorReport = report;
    state.linked = {alpha, linkedCompany("c", "Gamma Closed")};
    return state;
}

// With VELTRIX_SCREENSHOT_DIR set, the tests leave pictures of what they saw there.
void screenshot(QWidget *window, const char *name)
{
    // Returns before the wait when no folder is set, so ordinary runs lose no time. The folder
    // must exist already, since saving a pixmap does not create one.
    const QString folder = qEnvironmentVariable("VELTRIX_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QTest::qWait(400); // rows fade in
    window->grab().save(folder + u'/' + QString::fromLatin1(name) + QStringLiteral(".png"));
}

// A lock that another program on this PC always holds.
class HeldElsewhere final : public ConnectorLock {
public:
    // A refused lock is what sends the controller into its "elsewhere" state.
    bool tryAcquire() override { return false; }
    void release() override { }
};

// Expects a row that exists and holds the label; neither pointer is checked here, so tests make
// sure of the row first.
QString syncTextOf(CompanyRowWidget *row)
{
    return row->findChild<QLabel *>(QStringLiteral("syncText"))->text();
}

} // namespace

// Changes one state step by step and renders it into the same guide, so each block also checks
// that nothing is left over from the block before. Fields that are not touched carry on: the last
// block is still connected and syncing.
TEST(HomeWidgets, GuideButtonsFollowTheState)
{
    HomeFixture f;
    TallySetupGuide guide(f.cubit, QStringLiteral("owner@example.com"), QUrl(QStringLiteral("https://example.com/app/")));
    auto *check = guide.findChild<QPushButton *>(QStringLiteral("checkConnectionButton"));
    auto *sync = guide.findChild<QPushButton *>(QStringLiteral("syncNowButton"));
    ASSERT_TRUE(check && sync);

    VeltrixState state;
    state.connection = TallyConnection::checking;
    guide.render(state);
    EXPECT_FALSE(check->isEnabled());
    EXPECT_FALSE(sync->isEnabled());

    state.connection = TallyConnection::notRunning;
    guide.render(state);
    EXPECT_TRUE(check->isEnabled());
    // The address in the badge is the one from the settings. The fixture's client ignores the
    // address it is given and goes to port 1, so this text does not show where a check would
    // really connect.
    EXPECT_EQ(guide.step(3)->badge()->text(), QStringLiteral("Tally is not answering on localhost:9000"));
    EXPECT_EQ(guide.step(3)->badge()->tone(), ui::BadgeTone::danger);
    // The guide is not shown in this test, so isVisible() would be false for all its parts.
    // isVisibleTo() answers whether the part would be seen if the guide were.
    EXPECT_FALSE(guide.step(4)->badge()->isVisibleTo(&guide));
    // Steps still to come are faded; the current one is not.
    EXPECT_EQ(guide.step(3)->findChild<QGraphicsOpacityEffect *>(), nullptr);
    // A faded step owns an opacity effect as a child object, so finding one or none tells whether
    // the step is faded.
    EXPECT_NE(guide.step(4)->findChild<QGraphicsOpacityEffect *>(), nullptr);

    state.connection = TallyConnection::connected;
    state.tallyCompanies = {openCompany("a", "Alpha")};
    guide.render(state);
    // Connected with a company open is enough for "Sync now"; none has to be linked before.
    EXPECT_TRUE(sync->isEnabled());
    EXPECT_EQ(sync->accessibleName(), QStringLiteral("Sync now"));
    EXPECT_EQ(guide.step(4)->findChild<QGraphicsOpacityEffect *>(), nullptr);

    state.syncing = true;
    guide.render(state);
    EXPECT_FALSE(sync->isEnabled());
    EXPECT_FALSE(check->isEnabled());
    // The accessible name changes along with what the button shows, so a screen reader hears that
    // the sync is running.
    EXPECT_EQ(sync->accessibleName(), QStringLiteral("Syncing…"));
    EXPECT_EQ(guide.step(4)->badge()->text(), QStringLiteral("Syncing…"));

    state.elsewhere = true;
    guide.render(state);
    EXPECT_TRUE(guide.findChild<QWidget *>(QStringLiteral("elsewhereNotice"))->isVisibleTo(&guide));
}

// "Sync now" while another program holds the PC's lock says why, in the lock
// notice's words, instead of doing nothing.
TEST(HomeWidgets, SyncNowKeptOffByTheLockSaysWhy)
{
    HomeFixture f;
    // A second controller that shares the fixture's repository and preferences but is refused the
    // lock. The fixture's own controller has a lock that is granted and would not reach this case.
    VeltrixCubit cubit(f.repository, f.prefs, false, std::make_unique<HeldElsewhere>());
    QWidget window;
    window.resize(1000, 900);
    auto *layout = new QVBoxLayout(&window);
    // The guide sits in a window because the message is added to the window around it, not to the
    // guide itself; the search below starts from the window for the same reason.
    auto *guide = new TallySetupGuide(cubit, QStringLiteral("owner@example.com"), {}, &window);
    layout->addWidget(guide);
    window.show();
    guide->syncNow();
    QWidget *bar = nullptr;
    // The assignment inside the condition repeats at each poll, so `bar` holds the widget as soon
    // as it appears.
    QTRY_VERIFY((bar = window.findChild<QWidget *>(QStringLiteral("snackBar"))));
    EXPECT_EQ(bar->findChild<QLabel *>(QStringLiteral("snackBarText"))->text(),
              QStringLiteral("Another connector on this PC is syncing Tally. The Windows billing app is open on this PC "
                             "and is syncing Tally already. Close it to let this connector sync; it takes over within "
                             "half a minute."));
    QTRY_VERIFY(guide->findChild<QWidget *>(QStringLiteral("elsewhereNotice"))->isVisible());
    screenshot(&window, "guide_sync_now_kept_off_by_the_lock");
}

TEST(HomeWidgets, CheckConnectionReachesTheController)
{
    // Calls no render(): the guide must follow the controller's own states from the click on.
    HomeFixture f;
    TallySetupGuide guide(f.cubit, {}, {});
    guide.findChild<QPushButton *>(QStringLiteral("checkConnectionButton"))->click();
    // The controller checks at once (the button turns off), then finds Tally not answering.
    EXPECT_EQ(f.cubit.state().connection, TallyConnection::checking);
    // Read straight after the click, without returning to the event loop, so both the state and
    // the button must change within the click itself.
    EXPECT_FALSE(guide.findChild<QPushButton *>(QStringLiteral("checkConnectionButton"))->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(f.cubit.state().connection, TallyConnection::notRunning, 5000);
    EXPECT_EQ(guide.step(3)->badge()->tone(), ui::BadgeTone::danger);
}

TEST(HomeWidgets, CompanyRowsUpdateInPlace)
{
    HomeFixture f;
    // The clock is a function that reads f.now each time, so a test can move the time later and
    // the list sees it.
    TallyCompaniesList list(f.cubit, f.repository, {}, [&f] { return f.now; });
    list.resize(900, 700);
    VeltrixState state = twoCompanies(f.now);
    list.render(state);
    // Two open and two linked companies make three rows, because "a" stands in both lists and is
    // merged by its guid.
    ASSERT_EQ(list.card()->rowWidgets().size(), 3);
    CompanyRowWidget *alpha = list.rowFor("a");
    CompanyRowWidget *beta = list.rowFor("b");
    CompanyRowWidget *gamma = list.rowFor("c");
    ASSERT_TRUE(alpha && beta && gamma);
    // The letter is made a capital although the name is written "alpha traders".
    EXPECT_EQ(alpha->findChild<QLabel *>(QStringLiteral("companyLetter"))->text(), QStringLiteral("A"));
    EXPECT_EQ(syncTextOf(alpha), QStringLiteral("Synced 2 minutes ago · 412 vouchers"));
    EXPECT_EQ(syncTextOf(beta), QStringLiteral("Not synced yet"));
    // Alpha is linked and has a firm in the service to open; Beta is not linked, so it has nothing
    // for the button to lead to.
    EXPECT_TRUE(alpha->findChild<QPushButton *>(QStringLiteral("webAppButton"))->isVisibleTo(alpha));
    EXPECT_FALSE(beta->findChild<QPushButton *>(QStringLiteral("webAppButton"))->isVisibleTo(beta));
    QStringList gammaBadges;
    for (auto *badge : gamma->findChildren<ui::StatusBadge *>())
        gammaBadges << badge->text();
    // Gamma was linked but not synced and has no mirror report, so the one badge left to show is
    // that it is not open.
    EXPECT_EQ(gammaBadges, QStringList{QStringLiteral("Not open in Tally")});

    // The mirror badge's tooltip lists ten parties.
    ui::StatusBadge *mirror = nullptr;
    for (auto *badge : alpha->findChildren<ui::StatusBadge *>())
        if (badge->text() == QStringLiteral("12 parties differ from Tally"))
            mirror = badge;
    ASSERT_NE(mirror, nullptr);
    // One line for each party: of the twelve that differ, ten are listed, while the badge itself
    // still counts all twelve.
    EXPECT_EQ(mirror->toolTip().split(u'\n').size(), 10);

    // The user searched; then a sync runs: only Beta's row changes, and each row keeps its widget.
    list.card()->searchField()->setText(QStringLiteral("a"));
    // All three names contain an "a", so the filter hides no row. The counters are read after the
    // search, so that what it may have built or redrawn is not counted against the sync.
    const int built = list.card()->rowWidgetsBuilt();
    const int alphaRedraws = alpha->redraws();
    state.syncing = true;
    state.progress = {{"b", {"Vouchers", 0.42}}};
    // Rendering twice with progress that differs by one percent imitates the stream of updates
    // during a sync. If rows were rebuilt for each, a search, a focus or an open menu in them
    // would be lost.
    list.render(state);
    state.progress = {{"b", {"Vouchers", 0.43}}};
    list.render(state);
    EXPECT_EQ(list.card()->rowWidgetsBuilt(), built);
    EXPECT_EQ(list.rowFor("a"), alpha);
    EXPECT_EQ(list.rowFor("b"), beta);
    // An unchanged company must not be redrawn at all; keeping the same widget is not enough.
    EXPECT_EQ(alpha->redraws(), alphaRedraws);
    EXPECT_EQ(beta->findChild<QLabel *>(QStringLiteral("progressPercent"))->text(), QStringLiteral("43%"));
    EXPECT_TRUE(beta->findChild<QWidget *>(QStringLiteral("progressLine"))->isVisibleTo(beta));
    // The progress line takes the place of the status lines, so the two are not shown together.
    EXPECT_FALSE(beta->findChild<QWidget *>(QStringLiteral("statusLines"))->isVisibleTo(beta));
    EXPECT_EQ(list.card()->searchField()->text(), QStringLiteral("a"));

    // The sync ends: Beta is synced, its status lines come back.
    state.syncing = false;
    state.progress.clear();
    TallyCompany betaLinked = linkedCompany("b", "Beta Stores");
    betaLinked.lastSyncAt = f.now;
    betaLinked.voucherCount = 20;
    // The linked entry for "b" goes to the end of the list, after "c", yet its row must still be
    // the widget built when the company was only open.
    state.linked.push_back(betaLinked);
    list.render(state);
    EXPECT_EQ(list.rowFor("b"), beta);
    EXPECT_EQ(syncTextOf(beta), QStringLiteral("Synced just now · 20 vouchers"));
    EXPECT_FALSE(beta->findChild<QWidget *>(QStringLiteral("progressLine"))->isVisibleTo(beta));
}

TEST(HomeWidgets, AgesMoveOnWithoutANewState)
{
    HomeFixture f;
    TallyCompaniesList list(f.cubit, f.repository, {}, [&f] { return f.now; });
    VeltrixState state;
    state.loaded = true;
    TallyCompany alpha = linkedCompany("a", "Alpha");
    // 100 ms short of a minute, so the words are about to change and the timer has to be set for
    // well under a second.
    alpha.lastSyncAt = f.now.addMSecs(-59'900);
    alpha.voucherCount = 5;
    state.linked = {alpha};
    list.render(state);
    EXPECT_EQ(syncTextOf(list.rowFor("a")), QStringLiteral("Synced just now · 5 vouchers"));
    ASSERT_TRUE(list.ageTimer().isActive());
    EXPECT_LE(list.ageTimer().remainingTime(), 1000);
    // The test moves the clock by hand while the timer runs on real time. The age becomes 60.9
    // seconds, so when the timer fires the row finds a full minute; with the clock left alone the
    // words would stay the same.
    f.now = f.now.addSecs(1);
    QTRY_COMPARE_WITH_TIMEOUT(syncTextOf(list.rowFor("a")), QStringLiteral("Synced 1 minute ago · 5 vouchers"), 3000);
    // Next wake-up: when the words change again, a minute on.
    EXPECT_GT(list.ageTimer().remainingTime(), 55'000);

    // No synced company, nothing to wake for.
    list.render(VeltrixState{.loaded = true});
    // A timer that went on here would wake the program again and again with no words to change.
    EXPECT_FALSE(list.ageTimer().isActive());
}

namespace {

// Lists only the badges a user would see. Rows keep hidden ones as children, and a plain
// findChildren() would count those too.
QStringList badgeTexts(const QWidget *row)
{
    QStringList texts;
    for (auto *badge : row->findChildren<ui::StatusBadge *>())
        if (badge->isVisibleTo(row))
            texts << badge->text();
    return texts;
}

} // namespace

// The service finishes its mirror report after the sync: the next reload of the
// linked companies brings a company that differs only in its report. The
// controller must publish it and the row redraw its badge, line and tooltip.
TEST(HomeWidgets, ANewMirrorReportAloneRedrawsTheRow)
{
    // This test works through the whole path, from the repository by way of the controller to the
    // row, so it calls no render().
    HomeFixture f;
    TallyCompany alpha = linkedCompany("a", "Alpha");
    alpha.lastSyncAt = f.now;
    alpha.mirrorFirmId = "firm-a";
    TallyMirrorReport report;
    report.parties = 2;
    report.mismatches = {{"Acme", 100.0, 90.0}, {"Bolt", 5.0, 0.0}};
    alpha.mirrorReport = report;
    // The fake hands out this list at each load, so changing it later stands for a change in the
    // service.
    f.repository.linked = {alpha};
    TallyCompaniesList list(f.cubit, f.repository, {}, [&f] { return f.now; });
    // Lets the controller begin its work; the list then gets its first row from the controller's
    // state.
    f.cubit.setAllowed(true);
    QTRY_VERIFY_WITH_TIMEOUT(list.rowFor("a") != nullptr, 5000);
    EXPECT_TRUE(badgeTexts(list.rowFor("a")).contains(QStringLiteral("2 parties differ from Tally")));

    // Only the report is changed: the time of the last sync and the voucher count stay equal. A
    // comparison of companies that left the report out would see no difference and keep the old
    // badge.
    report.parties = 3;
    report.mismatches = {{"Acme", 100.0, 100.0 - 0.5}};
    report.skipped = {{"vouchers", 4}};
    f.repository.linked.front().mirrorReport = report;
    // Runs the reload to its end before going on, so the state can be read on the next lines
    // without polling.
    test::runTask(f.cubit.refresh());
    ASSERT_EQ(f.cubit.state().linked.size(), 1u);
    ASSERT_TRUE(f.cubit.state().linked.front().mirrorReport.has_value());
    EXPECT_EQ(f.cubit.state().linked.front().mirrorReport->parties, 3);
    // Looked up again after the reload, so the checks hold whether the row was kept or replaced.
    CompanyRowWidget *row = list.rowFor("a");
    ASSERT_NE(row, nullptr);
    // Tally does not answer in this fixture, so "Not open in Tally" stands beside it.
    EXPECT_EQ(badgeTexts(row),
              (QStringList{QStringLiteral("Not open in Tally"), QStringLiteral("1 party differs from Tally")}));
    EXPECT_TRUE(row->findChild<QLabel *>(QStringLiteral("mirrorLine"))->text().startsWith(QStringLiteral("3 parties")));
    EXPECT_TRUE(
        row->findChild<QLabel *>(QStringLiteral("mirrorLine"))->text().endsWith(QStringLiteral("not shown: 4 vouchers")));

    // Balances agree at last: the warning gives way to the success badge.
    f.repository.linked.front().mirrorReport->mismatches.clear();
    test::runTask(f.cubit.refresh());
    EXPECT_EQ(badgeTexts(list.rowFor("a")),
              (QStringList{QStringLiteral("Not open in Tally"), QStringLiteral("Balances match Tally")}));
    // The controller was set to work in this test, so it is closed before the list and the fixture
    // are destroyed.
    f.cubit.close();
}

TEST(HomeWidgets, LoadingErrorAndEmptyStates)
{
    HomeFixture f;
    // The clock is left empty, as no company here has a sync time to put into words.
    TallyCompaniesList list(f.cubit, f.repository, {}, {});
    // A default state is neither loaded nor failed, which the list takes as still loading.
    list.render(VeltrixState{});
    EXPECT_TRUE(list.findChild<QWidget *>(QStringLiteral("companiesLoading"))->isVisibleTo(&list));
    EXPECT_FALSE(list.card()->isVisibleTo(&list));

    VeltrixState failed;
    // The state is still not loaded, but an error ends the loading display: the list must not seem
    // to be busy after the request has failed.
    failed.error = "The service cannot be reached.";
    list.render(failed);
    EXPECT_FALSE(list.findChild<QWidget *>(QStringLiteral("companiesLoading"))->isVisibleTo(&list));
    EXPECT_EQ(list.findChild<QLabel *>(QStringLiteral("companiesError"))->text(),
              QStringLiteral("The service cannot be reached."));
    EXPECT_TRUE(list.card()->isVisibleTo(&list));
    EXPECT_TRUE(list.card()->rowWidgets().isEmpty());
    // With no rows there is nothing to search, so the field is hidden while the card itself stays.
    EXPECT_FALSE(list.card()->searchField()->isVisibleTo(list.card()));
}

TEST(HomeWidgets, MenuActionsReachTheController)
{
    HomeFixture f;
    TallyCompaniesList list(f.cubit, f.repository, {}, [&f] { return f.now; });
    // The list is shown because its menu has to open as a real popup to be found.
    list.show();
    VeltrixState state = twoCompanies(f.now);
    list.render(state);

    // The menu of a linked open company, built from the state of the moment.
    list.rowFor("a")->openMenu();
    QMenu *menu = openPopupMenu();
    ASSERT_NE(menu, nullptr);
    QStringList labels;
    // Adds " (off)" to entries that are turned off, so that one comparison checks the texts, their
    // order and that all can be chosen.
    for (QAction *action : menu->actions())
        labels << action->text() + (action->isEnabled() ? "" : " (off)");
    EXPECT_EQ(labels, (QStringList{"Sync now", "Stop syncing on this PC", "Stop showing it from Tally"}));
    menu->close();

    // "Stop syncing on this PC" switches it off through the controller.
    list.rowFor("b")->runAction(CompanyAction::stopSyncing);
    // The exclusion is kept by guid, so it also works for "b", which is not linked and has no id
    // in the service.
    QTRY_VERIFY(f.cubit.state().settings.isExcluded("b"));

    // "Sync now": the controller checks Tally, which does not answer; the row's error comes from the controller.
    list.rowFor("a")->runAction(CompanyAction::syncNow);
    // The check against a Tally that does not answer takes a moment and leaves no open company, so
    // the sync of "a" ends in an error stored under its guid.
    QTRY_VERIFY_WITH_TIMEOUT(f.cubit.state().errors.contains("a"), 5000);
    EXPECT_EQ(f.cubit.state().errors.at("a"), "That company is not open in Tally. Open it in TallyPrime, then sync.");

    // "Stop showing it from Tally" asks first; "Cancel" does nothing, "Delete" unlinks.
    answerNextModal(QStringLiteral("confirmCancel"));
    list.rowFor("c")->runAction(CompanyAction::remove);
    // Gives an unwanted request time to reach the fake, as an empty list read at once would prove
    // little.
    QTest::qWait(50);
    EXPECT_TRUE(f.repository.actions.empty());
    answerNextModal(QStringLiteral("confirmDelete"));
    list.rowFor("c")->runAction(CompanyAction::remove);
    // Two keys for one company: the service is told its id, "id-c", while the exclusion on this PC
    // uses the guid "c".
    QTRY_COMPARE(f.repository.actions, std::vector<std::string>{"unlink id-c"});
    QTRY_VERIFY(f.cubit.state().settings.isExcluded("c"));
}

TEST(HomeWidgets, SettingsDialogValidatesOnlyAtSave)
{
    struct Row {
        const char *name;
        const char *host;
        const char *port;
        const char *interval;
        bool saved;
    };
    // Ports 0 and 65536 lie just outside 1 to 65535, and intervals 0 and 1441 just outside 1 to
    // 1440. A host of blanks counts as empty. In the good row the blanks around "tally-pc" are cut
    // off and "09001" is read as 9001.
    const Row rows[] = {
        {"fine", " tally-pc ", "09001", "20", true}, {"port 0", "pc", "0", "20", false},
        {"port 65536", "pc", "65536", "20", false},  {"blank host", "   ", "9000", "20", false},
        {"interval 0", "pc", "9000", "0", false},    {"interval 1441", "pc", "9000", "1441", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A fixture for each row, so that each starts from the default settings and the row that
        // is saved cannot affect the next.
        HomeFixture f;
        TallySettingsDialog dialog(f.cubit);
        dialog.show();
        auto *host = dialog.findChild<QLineEdit *>(QStringLiteral("hostField"));
        auto *port = dialog.findChild<QLineEdit *>(QStringLiteral("portField"));
        auto *interval = dialog.findChild<QLineEdit *>(QStringLiteral("intervalField"));
        host->setText(QString::fromUtf8(row.host));
        port->setText(QString::fromUtf8(row.port));
        interval->setText(QString::fromUtf8(row.interval));
        dialog.findChild<QPushButton *>(QStringLiteral("saveButton"))->click();
        // A refused save keeps the dialog open with what was typed; an accepted one closes it at
        // once, before the settings have reached the state.
        EXPECT_EQ(dialog.isVisible(), !row.saved);
        if (row.saved) {
            QTRY_COMPARE(f.cubit.state().settings.host, std::string("tally-pc"));
            EXPECT_EQ(f.cubit.state().settings.port, 9001);
            EXPECT_EQ(f.cubit.state().settings.intervalMinutes, 20);
        } else {
            // Leaves time for a save that should not have started; only then does comparing with
            // the defaults mean something.
            QTest::qWait(20);
            EXPECT_EQ(f.cubit.state().settings, VeltrixSettings());
        }
    }
}

TEST(HomeWidgets, SettingsDialogFieldsAndTime)
{
    HomeFixture f;
    TallySettingsDialog dialog(f.cubit);
    dialog.show();
    auto *port = dialog.findChild<QLineEdit *>(QStringLiteral("portField"));
    port->clear();
    // Keys that are not digits are dropped one by one as they are typed: the letter, the dash and
    // the space go, and 9, 0, 0, 1 remain.
    QTest::keyClicks(port, QStringLiteral("9a0-0 1"));
    EXPECT_EQ(port->text(), QStringLiteral("9001"));

    // Errors show only after "Save".
    auto *interval = dialog.findChild<QLineEdit *>(QStringLiteral("intervalField"));
    interval->clear();
    auto *intervalError = dialog.findChild<QLabel *>(QStringLiteral("intervalError"));
    EXPECT_FALSE(intervalError->isVisibleTo(&dialog));
    // The interval is empty, so the save is refused and the dialog stays open for the steps that
    // follow.
    dialog.save();
    EXPECT_TRUE(intervalError->isVisibleTo(&dialog));
    EXPECT_EQ(intervalError->text(), QStringLiteral("1–1440"));

    // The daily option: the interval field turns off, the time button on.
    auto *daily = dialog.findChild<QRadioButton *>(QStringLiteral("dailyOption"));
    auto *timeButton = dialog.findChild<QPushButton *>(QStringLiteral("timeButton"));
    EXPECT_FALSE(timeButton->isEnabled());
    daily->click();
    // Choices go into the dialog's draft. The controller's settings are untouched until "Save",
    // which the end of this test relies on.
    EXPECT_TRUE(dialog.draft().atTime);
    EXPECT_FALSE(interval->isEnabled());
    EXPECT_TRUE(timeButton->isEnabled());

    // The picker opens at the stored time in 24-hour form; a picked 7:05 is stored as 07:05.
    timeButton->click();
    auto *picker = dialog.findChild<QDialog *>(QStringLiteral("timePicker"));
    ASSERT_NE(picker, nullptr);
    auto *edit = picker->findChild<QTimeEdit *>(QStringLiteral("timePickerEdit"));
    EXPECT_EQ(edit->displayFormat(), QStringLiteral("HH:mm"));
    // Eight in the evening is the stored default, as nothing has been picked yet.
    EXPECT_EQ(edit->time(), QTime(20, 0));
    edit->setTime(QTime(7, 5));
    picker->accept();
    // The hour is stored with its leading zero, so the text always has the form HH:mm, and the
    // button shows the same text.
    EXPECT_EQ(dialog.draft().time, "07:05");
    EXPECT_EQ(timeButton->text(), QStringLiteral("07:05"));

    // Dismissing the picker changes nothing.
    timeButton->click();
    picker = dialog.findChild<QDialog *>(QStringLiteral("timePicker"));
    ASSERT_NE(picker, nullptr);
    picker->findChild<QTimeEdit *>()->setTime(QTime(9, 30));
    // 9:30 was set in the picker but not accepted, so the draft must still hold the time picked
    // before.
    picker->reject();
    EXPECT_EQ(dialog.draft().time, "07:05");

    // Switching automatic syncing off and on keeps what was typed.
    interval->setEnabled(true);
    dialog.findChild<QRadioButton *>(QStringLiteral("intervalOption"))->click();
    interval->setText(QStringLiteral("45"));
    auto *autoSwitch = dialog.findChild<QAbstractButton *>(QStringLiteral("autoSwitch"));
    autoSwitch->click();
    // Off hides the schedule but does not clear it; that is why the 45 typed above is there again
    // after the second click.
    EXPECT_FALSE(dialog.findChild<QWidget *>(QStringLiteral("scheduleChoice"))->isVisibleTo(&dialog));
    autoSwitch->click();
    EXPECT_EQ(interval->text(), QStringLiteral("45"));

    // Escape saves nothing.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    // Waits before the comparison, since a save started by mistake would reach the state only
    // later.
    QTest::qWait(20);
    EXPECT_EQ(f.cubit.state().settings, VeltrixSettings());
}

TEST(HomeWidgets, SettingsDialogOpenAtSignIn)
{
    HomeFixture f;
    TallySettingsDialog dialog(f.cubit);
    dialog.show();
    auto *open = dialog.findChild<QAbstractButton *>(QStringLiteral("openAtSignInSwitch"));
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->accessibleName(), QStringLiteral("Open Veltrix when I sign in to this PC"));
    // Not chosen yet reads as on.
    EXPECT_TRUE(open->isChecked());
    open->click();
    // The setting has three values: not chosen, on and off. The first click must store a definite
    // "off", not fall back to "not chosen", which would be read as on again.
    EXPECT_EQ(dialog.draft().openAtSignIn, std::optional<bool>(false));
    dialog.findChild<QPushButton *>(QStringLiteral("saveButton"))->click();
    QTRY_VERIFY(f.cubit.state().settings.openAtSignIn == std::optional<bool>(false));
}

TEST(HomeWidgets, WaitingLineAndDialog)
{
    HomeFixture f;
    auto entry = [](const std::string &id, const std::string &status) {
        TallyOutboxRow row;
        row.id = id;
        row.action = "create";
        row.status = status;
        row.voucher.voucherType = "Sales";
        row.voucher.date = "2025-03-07";
        row.total = 1180;
        return row;
    };
    // One entry of each status, since the status decides which badge counts it and which buttons
    // it gets.
    f.repository.outboxes["id-a"] = {entry("r1", "failed"), entry("r2", "queued"), entry("r3", "sending")};
    QWidget window;
    auto *line = new WaitingLine(f.repository, "id-a", &window);
    window.show();
    // The line is hidden until its entries have been loaded through the fake's timer.
    QTRY_VERIFY(line->isVisible());
    QStringList badges;
    for (auto *badge : line->findChildren<ui::StatusBadge *>())
        badges << badge->text();
    // Queued and sending entries count together as waiting, r2 and r3, which makes two; the
    // refused r1 is counted by itself.
    EXPECT_EQ(badges, (QStringList{"2 entries waiting to go into Tally", "1 refused by Tally: see why"}));

    line->openDialog();
    auto *dialog = window.findChild<WaitingDialog *>();
    ASSERT_NE(dialog, nullptr);
    // Read directly after opening: the dialog draws the entries that the line has already loaded.
    EXPECT_EQ(dialog->findChildren<QWidget *>(QStringLiteral("waitingRow")).size(), 3);
    // Only the refused entry can be sent again. Discarding is possible for it and for the queued
    // one, which gives two buttons.
    EXPECT_EQ(dialog->findChildren<QPushButton *>(QStringLiteral("sendAgainButton")).size(), 1);
    EXPECT_EQ(dialog->findChildren<QToolButton *>(QStringLiteral("discardButton")).size(), 2); // not the one being sent

    // "Send again": the service is asked, then the list is read again.
    const int loads = f.repository.loads;
    dialog->findChild<QPushButton *>(QStringLiteral("sendAgainButton"))->click();
    QTRY_VERIFY(f.repository.loads > loads);
    EXPECT_EQ(f.repository.actions, std::vector<std::string>{"retry r1"});
    // After the retry r1 is no longer refused, so the button must go once the list has been read
    // again.
    QTRY_COMPARE(dialog->findChildren<QPushButton *>(QStringLiteral("sendAgainButton")).size(), 0);

    // Discarding everything leaves the empty text and hides the line under the company.
    f.repository.outboxes["id-a"] = {entry("r1", "queued")};
    dialog->discard("r1");
    QTRY_VERIFY(dialog->findChild<QLabel *>(QStringLiteral("waitingEmpty")) != nullptr);
    EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("waitingEmpty"))->text(),
              QStringLiteral("Everything made here is in Tally."));
    // The line and its dialog follow the same entries, so the line is hidden as well, without a
    // load of its own being asked for.
    EXPECT_FALSE(line->isVisible());

    // A failed action is reported and the list is still read again.
    f.repository.failActions = true;
    const int before = f.repository.loads;
    // The id r9 is not in the outbox and the action fails anyway. The reload must still come, so
    // that the dialog shows what the service really holds after a failure.
    dialog->discard("r9");
    QTRY_VERIFY(f.repository.loads > before);
}

// A voucher made in the service shows under its company as soon as the
// controller has looked at the outbox, though no sync moved the company's time.
TEST(HomeWidgets, WaitingLinesReloadAtEachOutboxCheck)
{
    HomeFixture f;
    TallyCompaniesList list(f.cubit, f.repository, {}, [&f] { return f.now; });
    list.resize(900, 700);
    VeltrixState state;
    state.loaded = true;
    state.tallyCompanies = {openCompany("a", "Alpha Traders")};
    TallyCompany alpha = linkedCompany("a", "Alpha Traders");
    alpha.lastSyncAt = f.now;
    state.linked = {alpha};
    list.render(state);
    list.show();
    CompanyRowWidget *row = list.rowFor("a");
    ASSERT_NE(row, nullptr);
    auto *line = row->findChild<WaitingLine *>();
    ASSERT_NE(line, nullptr);
    // The first render starts exactly one load. The exact count matters below, where it must not
    // move for another company.
    QTRY_COMPARE(f.repository.loads, 1);
    EXPECT_FALSE(line->isVisibleTo(row));

    TallyOutboxRow made;
    made.id = "r1";
    made.action = "create";
    made.status = "queued";
    made.voucher.voucherType = "Sales";
    made.voucher.date = "2025-03-08";
    f.repository.outboxes["id-a"] = {made};
    // The test sends the controller's signal itself. It carries the company's id in the service,
    // "id-a" here, not the guid.
    Q_EMIT f.cubit.outboxChecked("id-other");
    // Longer than the fake takes to answer, so a load started by mistake would have been counted
    // by now.
    QTest::qWait(f.repository.delayMs + 20);
    EXPECT_EQ(f.repository.loads, 1) << "another company's check leaves this line alone";
    Q_EMIT f.cubit.outboxChecked("id-a");
    QTRY_VERIFY(line->isVisibleTo(row));
    QStringList badges;
    for (auto *badge : line->findChildren<ui::StatusBadge *>())
        badges << badge->text();
    EXPECT_EQ(badges, QStringList{QStringLiteral("1 entry waiting to go into Tally")});

    // The outbox could not be fetched at the last check: its own line, the sync's stays green.
    state.outboxErrors = {{"a", "Cannot reach the server. Check your internet connection."}};
    list.render(state);
    auto *outboxError = row->findChild<QLabel *>(QStringLiteral("outboxError"));
    ASSERT_NE(outboxError, nullptr);
    EXPECT_TRUE(outboxError->isVisibleTo(row));
    EXPECT_EQ(outboxError->text(), QStringLiteral("Vouchers waiting in the service could not be fetched: Cannot reach "
                                                  "the server. Check your internet connection."));
    // The sync's own error line stays hidden, and the text about the last sync is unchanged.
    EXPECT_FALSE(row->findChild<QLabel *>(QStringLiteral("lastSyncError"))->isVisibleTo(row));
    EXPECT_EQ(syncTextOf(row), QStringLiteral("Synced just now · 0 vouchers"));
    // Cuts the list to the height it needs, so the picture has no empty space below the row.
    list.resize(900, list.sizeHint().height());
    screenshot(&list, "companies_outbox_not_fetched");
    state.outboxErrors.clear();
    list.render(state);
    EXPECT_FALSE(outboxError->isVisibleTo(row));
}

// The message after an action in the waiting dialog stands below its buttons:
// "Close" stays visible and reachable while it shows, and the room goes with it.
TEST(HomeWidgets, TheWaitingDialogsMessageLeavesCloseReachable)
{
    HomeFixture f;
    TallyOutboxRow queued;
    queued.id = "r1";
    queued.action = "create";
    queued.status = "queued";
    queued.voucher.voucherType = "Sales";
    queued.voucher.date = "2025-03-07";
    // Two entries, so that one is left after the first discard and the dialog still has a row when
    // the message shows.
    f.repository.outboxes["id-a"] = {queued, queued};
    f.repository.outboxes["id-a"][1].id = "r2";
    QWidget window;
    window.resize(900, 700);
    auto *line = new WaitingLine(f.repository, "id-a", &window);
    window.show();
    QTRY_VERIFY(line->isVisible());
    line->openDialog();
    auto *dialog = window.findChild<WaitingDialog *>();
    ASSERT_NE(dialog, nullptr);
    QTRY_VERIFY(dialog->isVisible());
    auto *close = dialog->findChild<QPushButton *>(QStringLiteral("closeButton"));
    ASSERT_NE(close, nullptr);
    // The height without a message, taken once the dialog is visible; the end of the test compares
    // with it.
    const int height = dialog->height();

    for (const bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "an error" : "a success");
        f.repository.failActions = fail;
        // The second round asks for r1 again although it is gone. That does not matter, because
        // the fake is set to refuse the action and the error message is what is wanted.
        dialog->discard("r1");
        QWidget *bar = nullptr;
        // Looks only at the dialog's direct children, as the message must be placed by the dialog
        // itself.
        QTRY_VERIFY((bar = dialog->findChild<QWidget *>(QStringLiteral("snackBar"), Qt::FindDirectChildrenOnly)));
        QTRY_VERIFY(bar->isVisible());
        // "Close" may lie inside nested widgets, so its corner is mapped to the dialog's
        // coordinates before it is compared with the message.
        const QRect closeArea(close->mapTo(dialog, QPoint(0, 0)), close->size());
        EXPECT_FALSE(bar->geometry().intersects(closeArea)) << "the message covers Close";
        EXPECT_TRUE(dialog->rect().contains(closeArea)) << "Close is outside the dialog";
        EXPECT_TRUE(dialog->rect().contains(bar->geometry()));
        EXPECT_TRUE(close->isVisible());
        // The dialog has to grow to make room. With its old height the message could fit only by
        // covering or squeezing something.
        EXPECT_GT(dialog->height(), height);
        screenshot(dialog, fail ? "waiting_dialog_error_message" : "waiting_dialog_success_message");
    }
    // Removes the message directly instead of waiting for it to time out. Its removal alone must
    // bring the dialog back to its first height.
    delete dialog->findChild<QWidget *>(QStringLiteral("snackBar"), Qt::FindDirectChildrenOnly);
    QTRY_COMPARE(dialog->height(), height);
    close->click();
    EXPECT_FALSE(dialog->isVisible());
}

TEST(HomeWidgets, SalesmanSeesOnlyWhyNot)
{
    HomeFixture f;
    MemoryTokenStore tokens;
    ApiClient api(tokens, QUrl(QStringLiteral("http://127.0.0.1:1/api/v1")));
    AuthRepository authRepository(api, f.prefs);
    AuthBloc auth(authRepository);
    AppUser salesman;
    salesman.email = "sam@example.com";
    salesman.firmName = "Sharma Traders";
    salesman.role = "salesman";
    ConnectorHome home(f.cubit, auth, salesman, f.repository, {});
    // For an account that may not connect, the guide and the list are not built at all, so both
    // getters return null and callers have to allow for that.
    EXPECT_EQ(home.guide(), nullptr);
    EXPECT_EQ(home.companies(), nullptr);
    EXPECT_EQ(home.findChild<QLabel *>(QStringLiteral("cannotConnectHelp"))->text(),
              QStringLiteral(
                  "Salesmen do not see the books. Sign in as the owner, an admin or an accountant of Sharma Traders."));

    // The same account with only its role changed, so the difference between the two screens can
    // come from nothing else.
    AppUser owner = salesman;
    owner.role = "owner";
    ConnectorHome ownerHome(f.cubit, auth, owner, f.repository, {});
    EXPECT_NE(ownerHome.guide(), nullptr);
    EXPECT_NE(ownerHome.companies(), nullptr);
    EXPECT_EQ(ownerHome.findChild<QLabel *>(QStringLiteral("homeEmail"))->text(), QStringLiteral("sam@example.com"));
}

// The explanation of an account that cannot connect wraps inside its card: at
// any window width the label is as wide as the card's body and as high as its
// text needs there, so no line is cut.
TEST(HomeWidgets, ACardsWrappedTextIsWhollyVisible)
{
    HomeFixture f;
    MemoryTokenStore tokens;
    ApiClient api(tokens, QUrl(QStringLiteral("http://127.0.0.1:1/api/v1")));
    AuthRepository authRepository(api, f.prefs);
    AuthBloc auth(authRepository);
    AppUser salesman;
    // A long firm name goes into the help text, which makes sure that it needs several lines in
    // the narrow window.
    salesman.firmName = "Shree Ganesh Wholesale Traders and Commission Agents of Pune";
    salesman.role = "salesman";
    AppUser master;
    // The second kind of account that cannot connect; it gets a text of its own, which has to fit
    // in the same way.
    master.master = true;
    for (const AppUser &user : {salesman, master}) {
        for (const int width : {360, 720, 1100}) {
            SCOPED_TRACE(std::string(user.master ? "master " : "salesman ") + std::to_string(width));
            ConnectorHome home(f.cubit, auth, user, f.repository, {});
            home.resize(width, 600);
            home.show();
            // Handles the events already waiting, among them the layout's, so that the sizes read
            // below are final.
            QTest::qWait(0);
            auto *card = home.findChild<QWidget *>(QStringLiteral("cannotConnectCard"));
            auto *help = home.findChild<QLabel *>(QStringLiteral("cannotConnectHelp"));
            ASSERT_TRUE(card && help);
            // The 40 covers both sides, 20 each. A label that kept its preferred width would fail
            // here even if its text were readable.
            EXPECT_EQ(help->width(), card->contentsRect().width() - 40); // the card's side margins
            // heightForWidth() gives the height the wrapped text needs at the label's present
            // width, so a smaller height would cut off a line.
            EXPECT_GE(help->height(), help->heightForWidth(help->width()));
            if (width < 720) {
                EXPECT_GT(help->height(), help->fontMetrics().height()) << "the text wraps";
            }
        }
    }
}

// Below 720 units the pager wraps onto lines of its own under the rows instead
// of cutting its texts or widening the card.
TEST(HomeWidgets, ThePagerWrapsInNarrowWindows)
{
    HomeFixture f;
    VeltrixState state;
    state.loaded = true;
    for (int i = 0; i < 30; ++i)
        state.linked.push_back(linkedCompany("g" + std::to_string(i), "Company " + std::to_string(i)));
    // Here the window holds the list alone, without the margins of the home page, so the pager
    // still fits on one line at 600 and wraps only at 420.
    for (const auto &[width, wraps] : {std::pair{420, true}, std::pair{600, false}, std::pair{1000, false}}) {
        SCOPED_TRACE(width);
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *list = new TallyCompaniesList(f.cubit, f.repository, {}, [&f] { return f.now; });
        layout->addWidget(list);
        // The stretch takes the spare height of the tall window, so the list keeps its natural
        // height and is not pulled apart.
        layout->addStretch();
        window.resize(width, 2400);
        window.show();
        list->render(state);
        QTest::qWait(0);
        auto *pager = list->findChild<QWidget *>(QStringLiteral("tablePager"));
        ASSERT_TRUE(pager && pager->isVisible());
        // A card wider than its window would mean that the pager had widened it instead of
        // wrapping.
        EXPECT_LE(list->card()->width(), width);
        for (QWidget *part : pager->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            EXPECT_TRUE(pager->rect().contains(part->geometry())) << part->objectName().toStdString();
            EXPECT_GE(part->width(), part->sizeHint().width()) << part->objectName().toStdString();
        }
        // On one line the two parts may differ a little in y because they are centred with
        // different heights. Ten units allow for that, while a part on the next line lies further
        // down.
        const bool wrapped = pager->findChild<QWidget *>(QStringLiteral("pagerLast"))->y()
                             > pager->findChild<QWidget *>(QStringLiteral("pagerPageSize"))->y() + 10;
        EXPECT_EQ(wrapped, wraps);
    }
}
