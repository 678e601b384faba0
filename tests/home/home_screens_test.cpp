// Draws the home screen in its main states with the real theme. With
// VELTRIX_SCREENSHOTS set to a folder, each state is saved there as a PNG.

#include "home/home_fixture.h"
#include "support/keyboard_walk.h"

#include "data/repositories/auth_repository.h"
#include "features/auth/auth_bloc.h"
#include "features/tally/ui/connector_home.h"
#include "features/tally/ui/tally_companies_list.h"
#include "features/tally/ui/tally_settings_dialog.h"
#include "features/tally/ui/tally_setup_guide.h"
#include "features/tally/ui/waiting_view.h"
#include "shared/confirm_dialog.h"
#include "shared/data_table_view.h"
#include "shared/design/theme.h"
#include "shared/status_badge.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

using namespace veltrix;
using namespace veltrix::hometest;

namespace {

// Takes the picture on each call, so the drawing code runs even when no folder is set; the
// variable decides only whether the file is written. ASSERT_FALSE returns from this helper alone,
// so after an empty picture the calling test is marked failed but carries on.
void save(QWidget *window, const QString &name)
{
    // qWait keeps the event loop turning, so loads and timers that are pending during the wait
    // also finish before the picture is taken. States rendered just before a call need no extra
    // wait of their own.
    QTest::qWait(450); // past the rows' entrance
    const QPixmap shot = window->grab();
    ASSERT_FALSE(shot.isNull());
    const QString folder = qEnvironmentVariable("VELTRIX_SCREENSHOTS");
    if (!folder.isEmpty()) {
        // mkpath also creates the missing parents and does nothing when the folder is there, so
        // each call can make it without asking first.
        QDir().mkpath(folder);
        shot.save(QDir(folder).filePath(name + QStringLiteral(".png")));
    }
}

// Gives the tests the signed-in side that ConnectorHome needs, beside the HomeFixture with its
// cubit and repository. Home screens and dialogs are locals of the test bodies, so they are gone
// before these members are destroyed.
class HomeScreens : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite, and needs the QApplication to exist by then.
    // Colours and sizes read from pixels below hold only with this theme applied.
    static void SetUpTestSuite() { ui::applyTheme(*qApp); }

    HomeScreens()
        : api(tokens, QUrl(QStringLiteral("http://127.0.0.1:1/api/v1"))), authRepository(api, f.prefs), auth(authRepository)
    {
        // Times in syncedState() are counted back from f.now. Left at the fixture's fixed date,
        // "120 seconds ago" would be an arbitrary age for a screen that compares it with the real
        // clock.
        f.now = QDateTime::currentDateTime(); // the home screen reads the real clock
        user.email = "owner@sharma-traders.in";
        user.firmName = "Sharma Traders";
    }

    // Builds three companies that differ in where they appear: "a" is open in Tally and linked,
    // "c" is linked but not open, and "b" is open and becomes linked only when `syncing` is false.
    // With true, linked holds a and c while b shows progress; with false it holds a, c and b, and
    // no progress is set.
    VeltrixState syncedState(bool syncing) const
    {
        VeltrixState state;
        state.connection = TallyConnection::connected;
        state.version = "TallyPrime 5.1";
        state.loaded = true;
        // The guid ties an open company to its linked counterpart: "a" here and the linked "a"
        // below make one row. The second name starts with a small accented letter, and the
        // keyboard test expects it unchanged in "More for éclair Foods".
        state.tallyCompanies = {openCompany("a", "Sharma Traders 2024-25"), openCompany("b", "éclair Foods")};
        TallyCompany a = linkedCompany("a", "Sharma Traders 2024-25");
        a.lastSyncAt = f.now.addSecs(-120);
        a.voucherCount = 20000;
        a.mirrorFirmId = "firm-a";
        TallyMirrorReport report;
        report.parties = 212;
        report.items = 540;
        report.invoices = 14210;
        report.payments = 3100;
        report.expenses = 480;
        report.skipped = {{"journals", 12}};
        // Both balances grow with i, so no pair agrees: party 1 has 1000.5 against 990, party 12
        // has 12000.5 against 11880. The ampersand in the names takes the texts through the places
        // where Qt could read it as a shortcut mark.
        for (int i = 1; i <= 12; ++i)
            report.mismatches.push_back({"Party " + std::to_string(i) + " & Co", 1000.0 * i + 0.5, 990.0 * i});
        a.mirrorReport = report;
        // No open company carries the guid "c", so this one stands for books that were linked
        // earlier and are closed now. Its error sits beside an older successful sync, which puts
        // both texts in one row.
        TallyCompany c = linkedCompany("c", "Gupta Hardware (old books)");
        c.dataPath = "C:\\TallyPrime\\Data\\10003";
        c.lastSyncAt = f.now.addDays(-3);
        c.voucherCount = 5120;
        c.lastSyncError = "TallyPrime stopped answering while the vouchers were read.";
        state.linked = {a, c};
        if (syncing) {
            state.syncing = true;
            // Progress is keyed by guid and given as a fraction: 0.42 stands for 42 %. At this
            // point "b" has no linked entry yet, as in a first sync.
            state.progress = {{"b", {"Vouchers of April 2024", 0.42}}};
        } else {
            TallyCompany b = linkedCompany("b", "éclair Foods");
            b.lastSyncAt = f.now;
            b.voucherCount = 20000;
            b.mirrorFirmId = "firm-b";
            // A report without mismatches is not the same as no report: this one says that 40
            // parties were compared and none differ.
            TallyMirrorReport matching;
            matching.parties = 40;
            b.mirrorReport = matching;
            state.linked.push_back(b);
        }
        return state;
    }

    // Stays the first member. Members are built in the order they are declared, and authRepository
    // takes f.prefs, so f has to exist by then; on the way out it goes last, after everything that
    // refers to it.
    HomeFixture f;
    MemoryTokenStore tokens;
    ApiClient api;
    AuthRepository authRepository;
    AuthBloc auth;
    AppUser user;
};

// Makes one entry of a company's outbox. The voucher type follows from the action: "cancel" gives
// a Payment, any other action a Sales voucher.
TallyOutboxRow outboxEntry(const std::string &id, const std::string &action, const std::string &status,
                           const char *number, const char *party, double total, const char *error = nullptr)
{
    TallyOutboxRow row;
    row.id = id;
    row.action = action;
    row.status = status;
    row.voucher.voucherType = action == "cancel" ? "Payment" : "Sales";
    row.voucher.date = "2025-03-07";
    row.voucher.number = number;
    row.voucher.party = party;
    row.total = total;
    // Without an error text the field stays as the row was built. The test is needed because the
    // default is a null pointer, from which no string can be made.
    if (error)
        row.error = error;
    return row;
}

// Draws the widget by itself and reads one point of the picture. The point is counted in the
// image's pixels, which match the widget's own units at a device pixel ratio of 1.
QColor pixel(QWidget *widget, QPoint at)
{
    return widget->grab().toImage().pixelColor(at);
}

// The darkest grey of a rectangle: where its text is drawn.
int darkest(const QImage &image, const QRect &rect)
{
    // Starts at white, so an empty rectangle gives 255. QRect's bottom() and right() are the last
    // row and column inside it, hence the inclusive loops.
    int lowest = 255;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            lowest = std::min(lowest, qGray(image.pixel(x, y)));
    return lowest;
}

} // namespace

// What the theme promises for the home screen's controls, read from their pixels.
TEST_F(HomeScreens, BusyAndTonalButtonsProgressAndMenuEntries)
{
    ConnectorHome home(f.cubit, auth, user, f.repository, {});
    // High enough to show the guide and the rows together, so that the controls picked out below
    // are laid out on screen.
    home.resize(1000, 1600);
    home.show();
    VeltrixState state = syncedState(true);
    // Replaces the 42 % of syncedState(true). A small share is the hard case for a chunk with
    // rounded ends, so the bar is looked at there.
    state.progress = {{"b", {"Vouchers", 0.05}}};
    home.guide()->render(state);
    home.companies()->render(state);
    QTest::qWait(450);

    // "Syncing…" stays white on the brand colour; "Check connection" is tonal.
    auto *sync = home.findChild<QPushButton *>(QStringLiteral("syncNowButton"));
    // The point lies near the left edge at half height: away from the rounded corners and left of
    // the text, so it shows the plain background.
    EXPECT_EQ(pixel(sync, QPoint(4, sync->height() / 2)), QColor(ui::AppColors::primary));
    auto *syncing = sync->findChild<QLabel *>(QStringLiteral("syncingLabel"));
    const QImage busy = sync->grab().toImage();
    // The edges of letters are blended with the background, so single pixels along the line vary.
    // The brightest one on the label's middle row tells the text colour, and 250 instead of 255
    // leaves room for blending. The label's x and y count from its parent, so the scan relies on
    // the label sitting directly in the button.
    int whitest = 0;
    for (int x = syncing->x(); x < syncing->x() + syncing->width(); ++x)
        whitest = std::max(whitest, qGray(busy.pixel(x, syncing->y() + syncing->height() / 2)));
    EXPECT_GE(whitest, 250);
    // Only the guide gets the finished state, because "Check connection" is turned off during a
    // sync and would be drawn differently. The companies list keeps the syncing state, which the
    // bar at 5 % below still needs.
    home.guide()->render(syncedState(false));
    auto *check = home.findChild<QPushButton *>(QStringLiteral("checkConnectionButton"));
    EXPECT_EQ(pixel(check, QPoint(4, check->height() / 2)), QColor(ui::AppColors::primarySoft));

    // A bar at 5 % shows its rounded chunk.
    auto *bar = home.companies()->rowFor("b")->findChild<QProgressBar *>(QStringLiteral("progressBar"));
    // Two units from the left is inside the filled part even at 5 %: on a bar 200 wide the chunk
    // is 10 wide.
    EXPECT_EQ(pixel(bar, QPoint(2, bar->height() / 2)), QColor(ui::AppColors::primary));

    // The row's menu entries are 48 high.
    home.companies()->rowFor("a")->openMenu();
    // The cast gives null both when no popup is open and when the popup is not a menu, so the
    // assertion covers both.
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    for (QAction *action : menu->actions())
        EXPECT_EQ(menu->actionGeometry(action).height(), 48) << action->text().toStdString();
    menu->close();

    // An entry that cannot be chosen is drawn in the faint colour, not like the others.
    QMenu plain;
    plain.addAction(QStringLiteral("Sync now"))->setEnabled(false);
    plain.addAction(QStringLiteral("Stop syncing on this PC"));
    // popup() returns at once, where exec() would hold the test until a choice is made. The menu
    // has to be shown and laid out before actionGeometry() can say where its entries are.
    plain.popup(home.mapToGlobal(QPoint(20, 20)));
    QTest::qWait(50);
    const QImage entries = plain.grab().toImage();
    // On the grey scale 0 is black and 255 white. The two limits, 140 and 60, lie far apart, so
    // the faint entry and the normal one cannot both pass by drifting towards a common grey.
    EXPECT_GE(darkest(entries, plain.actionGeometry(plain.actions()[0])), 140);
    EXPECT_LE(darkest(entries, plain.actionGeometry(plain.actions()[1])), 60);
    plain.close();
}

// Takes one home screen through three states in a row, so each picture also shows that the views
// redraw from the state before. The checks of names and focus then run on the last and fullest
// state.
TEST_F(HomeScreens, GuideAndCompanies)
{
    // The key is the company's id, which linkedCompany() makes from the guid: "a" becomes "id-a".
    // The outbox is filled before the rows exist, so the first load of the waiting line already
    // finds the three entries.
    f.repository.outboxes["id-a"] = {
        outboxEntry("r1", "create", "failed", "S-101", "Ravi & Sons", 11800.0, "Ledger 'Ravi & Sons' does not exist"),
        outboxEntry("r2", "create", "queued", "S-102", "Mehta Stores", 4500.0),
        outboxEntry("r3", "cancel", "sending", "P-17", "Mehta Stores", 300.0)};
    ConnectorHome home(f.cubit, auth, user, f.repository, QUrl(QStringLiteral("https://example.com/app/")));
    home.resize(1000, 2000);
    home.show();

    // Loaded but without companies: the list is known to be empty, which differs from still
    // loading.
    VeltrixState down;
    down.connection = TallyConnection::notRunning;
    down.loaded = true;
    home.guide()->render(down);
    home.companies()->render(down);
    save(&home, QStringLiteral("home-tally-not-answering"));

    home.guide()->render(syncedState(true));
    home.companies()->render(syncedState(true));
    save(&home, QStringLiteral("home-syncing"));

    const VeltrixState done = syncedState(false);
    home.guide()->render(done);
    home.companies()->render(done);
    // The waiting line fetches its entries through the fake's timer and stays hidden until they
    // arrive, so render() alone does not make it visible.
    QTRY_VERIFY(home.companies()->rowFor("a")->findChild<WaitingLine *>()->isVisible());
    save(&home, QStringLiteral("home-all-done"));
    EXPECT_FALSE(home.guide()->view().currentStep);

    // Every control on screen is named as it reads and can be reached with Tab.
    for (auto *button : home.findChildren<QAbstractButton *>()) {
        // The search field's magnifier is a picture inside the field, not a control.
        if (!button->isVisibleTo(&home) || qobject_cast<QLineEdit *>(button->parent()))
            continue;
        // A button with text must be announced by that text, without the ampersand that marks its
        // shortcut; one that shows only a picture must be announced by its tooltip.
        QString label = button->text().isEmpty() ? button->toolTip() : button->text().remove(QLatin1Char('&'));
        EXPECT_FALSE(label.isEmpty()) << button->objectName().toStdString();
        // Each row has a "More": its name says whose.
        if (button->objectName() == QLatin1String("moreButton")) {
            // Climbs from the button to its row. The loop ends only at an ancestor named
            // "companyRow", so a "moreButton" placed outside a row would run it past the top
            // window. For the first company the expected name becomes "More for Sharma Traders
            // 2024-25".
            QWidget *row = button;
            while (row->objectName() != QLatin1String("companyRow"))
                row = row->parentWidget();
            label += QStringLiteral(" for ") + row->findChild<QLabel *>("companyName")->text();
        }
        EXPECT_EQ(button->accessibleName().toStdString(), label.toStdString()) << button->objectName().toStdString();
        EXPECT_TRUE(button->focusPolicy() & Qt::TabFocus) << label.toStdString();
    }
    for (auto *field : home.findChildren<QLineEdit *>()) {
        if (!field->isVisibleTo(&home))
            continue;
        // A field has no caption of its own to compare with, so it is enough here that some name
        // is set.
        EXPECT_FALSE(field->accessibleName().isEmpty()) << field->objectName().toStdString();
        EXPECT_TRUE(field->focusPolicy() & Qt::TabFocus) << field->objectName().toStdString();
    }

    // The mirror badge's tooltip.
    for (auto *badge : home.companies()->rowFor("a")->findChildren<ui::StatusBadge *>()) {
        if (!badge->toolTip().isEmpty()) {
            QToolTip::showText(badge->mapToGlobal(QPoint(0, badge->height())), badge->toolTip(), badge);
            QTest::qWait(50);
            // Qt keeps its tooltip window private and offers no pointer to it, so it is found
            // among the top-level windows by its class name.
            for (QWidget *top : QApplication::topLevelWidgets())
                if (top->inherits("QTipLabel") && top->isVisible())
                    save(top, QStringLiteral("mirror-tooltip"));
            QToolTip::hideText();
        }
    }

    home.companies()->rowFor("a")->findChild<WaitingLine *>()->openDialog();
    auto *dialog = home.findChild<WaitingDialog *>();
    ASSERT_NE(dialog, nullptr);
    // The dialog is sized to its contents first, so the picture holds all the entries.
    dialog->adjustSize();
    save(dialog, QStringLiteral("waiting-dialog"));
    dialog->close();
}

TEST_F(HomeScreens, SettingsDialogAndSalesman)
{
    TallySettingsDialog settings(f.cubit);
    settings.show();
    settings.adjustSize();
    save(&settings, QStringLiteral("settings-dialog"));
    // The field is fetched as a plain QWidget and emptied through its "text" property, which
    // leaves the dialog with a host it must refuse.
    settings.findChild<QWidget *>(QStringLiteral("hostField"))->setProperty("text", QString());
    settings.save();
    // The refusal adds error texts, so the dialog is fitted again before the second picture.
    settings.adjustSize();
    save(&settings, QStringLiteral("settings-dialog-refused"));

    AppUser salesman = user;
    salesman.role = "salesman";
    ConnectorHome home(f.cubit, auth, salesman, f.repository, {});
    home.resize(1000, 400);
    home.show();
    save(&home, QStringLiteral("home-salesman"));
    // The same window is narrowed, not built anew, so the picture also shows the layout following
    // a resize.
    home.resize(360, 400);
    save(&home, QStringLiteral("home-salesman-narrow"));
}

namespace {

// Compares whole names, not parts: "Step 3, current" does not match a node named "Step 3, done".
bool hasNode(const std::vector<veltrix::test::AccessibleNode> &nodes, const std::string &name)
{
    return std::any_of(nodes.begin(), nodes.end(), [&](const auto &node) { return node.name == name; });
}

// Puts the keyboard on `widget` as Tab would, after a key press.
void keyboardFocus(QWidget *widget)
{
    // Shift does nothing by itself, but it is a key press, and the ring is drawn only for focus
    // that follows one. The mouse case further down shows the other side: focus without a ring.
    QTest::keyClick(widget->window(), Qt::Key_Shift);
    widget->setFocus(Qt::TabFocusReason);
}

} // namespace

// A keyboard user's walk through the home screen and its dialogs: every stop
// is named as it reads and ringed whole, Enter presses the focused button, and
// focus moved by the program lands on a named control.
TEST_F(HomeScreens, KeyboardWalk)
{
    using namespace veltrix::test;
    // One refused and one queued entry give the line's name that is expected below: "1 entry
    // waiting to go into Tally, 1 refused by Tally: see why".
    f.repository.outboxes["id-a"] = {outboxEntry("r1", "create", "failed", "S-101", "Ravi & Sons", 11800.0, "No ledger"),
                                     outboxEntry("r2", "create", "queued", "S-102", "Mehta Stores", 4500.0)};
    ConnectorHome home(f.cubit, auth, user, f.repository, QUrl(QStringLiteral("https://example.com/app/")));
    home.resize(1000, 700); // the page scrolls
    home.show();
    // Key presses and focus changes need an active window, so the test stops here if the window
    // cannot become active.
    ASSERT_TRUE(showActive(home));

    VeltrixState down;
    down.connection = TallyConnection::notRunning;
    down.loaded = true;
    home.guide()->render(down);
    std::vector<AccessibleNode> tree = accessibleTree(&home);
    EXPECT_TRUE(hasNode(tree, "Step 3, current"));
    EXPECT_TRUE(hasNode(tree, "Step 4, to do"));

    const VeltrixState done = syncedState(false);
    home.guide()->render(done);
    home.companies()->render(done);
    QTRY_VERIFY(home.companies()->rowFor("a")->findChild<WaitingLine *>()->isVisible());
    home.companies()->card()->searchField()->setText(QStringLiteral("a")); // shows the clear button
    tree = accessibleTree(&home);
    EXPECT_EQ(unnamedButtons(&home), std::vector<std::string>{});
    EXPECT_TRUE(hasNode(tree, "Clear search"));
    EXPECT_TRUE(hasNode(tree, "Step 3, done"));
    // A node may have no QObject behind it; such a node counts as having an empty name instead of
    // being followed through a null pointer.
    for (const AccessibleNode &node : tree)
        EXPECT_NE(node.object ? node.object->objectName().toStdString() : "", "focusRing") << "the ring is no control";
    // The filter goes before the walk, so that the rows met with Tab are those of the full list.
    home.companies()->card()->searchField()->clear();

    const std::vector<FocusStop> stops = walkWithTab(&home);
    expectNamedAndRinged(stops, "home");
    std::vector<std::string> names;
    for (const FocusStop &stop : stops)
        names.push_back(stop.name);
    // Checks that each of these stops is on the way, not their order or that there are no others.
    for (const char *expected :
         {"Sign out", "Check connection", "Sync now", "Search this list", "More for Sharma Traders 2024-25",
          "More for éclair Foods", "1 entry waiting to go into Tally, 1 refused by Tally: see why"})
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;

    // The waiting line is a button with an action; Enter opens its dialog.
    auto *line = home.companies()->rowFor("a")->findChild<WaitingLine *>();
    QAccessibleInterface *lineFace = QAccessible::queryAccessibleInterface(line);
    EXPECT_EQ(lineFace->role(), QAccessible::Button);
    ASSERT_NE(lineFace->actionInterface(), nullptr);
    EXPECT_TRUE(lineFace->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // The line gets its focus by the keyboard route, so the ring must surround it whole before
    // Enter is tried.
    keyboardFocus(line);
    EXPECT_TRUE(focusStopOf(line).ringWhole);
    save(&home, QStringLiteral("home-keyboard-waiting-line"));
    QTest::keyClick(line, Qt::Key_Return);
    auto *waiting = home.findChild<WaitingDialog *>();
    ASSERT_NE(waiting, nullptr);
    QTRY_VERIFY(waiting->isVisible());
    // Activated by hand, so the test does not depend on a window manager doing it; the short wait
    // lets the focus settle inside the dialog.
    QApplication::setActiveWindow(waiting);
    QTest::qWait(20);
    ASSERT_TRUE(QApplication::focusWidget() && QApplication::focusWidget()->window() == waiting);
    EXPECT_FALSE(accessibleNameOf(QApplication::focusWidget()).empty()) << "the dialog's first stop";
    expectNamedAndRinged(walkWithTab(waiting), "waiting dialog");
    auto *close = waiting->findChild<QPushButton *>(QStringLiteral("closeButton"));
    // Enter on an entry's "Discard": the list is drawn anew without it, and
    // the keyboard lands on "Close", ringed, not on nothing.
    QWidget *discarded = nullptr;
    // Entries are told apart by the "rowId" property on their widgets. r2 is the queued one, so r1
    // must be what remains.
    for (auto *entry : waiting->findChildren<QWidget *>(QStringLiteral("waitingRow")))
        if (entry->property("rowId").toString() == QLatin1String("r2"))
            discarded = entry->findChild<QToolButton *>(QStringLiteral("discardButton"));
    ASSERT_NE(discarded, nullptr);
    EXPECT_EQ(accessibleNameOf(discarded), "Discard");
    keyboardFocus(discarded);
    QTest::keyClick(discarded, Qt::Key_Return);
    // The discard passes through the fake's timer, so the count falls from two to one only after a
    // while. The button found above belonged to the old list and is not used again.
    QTRY_COMPARE(waiting->findChildren<QWidget *>(QStringLiteral("waitingRow")).size(), 1);
    EXPECT_EQ(QApplication::focusWidget(), close);
    EXPECT_TRUE(ui::AppFocus::hasRing(close));
    keyboardFocus(close);
    QTest::keyClick(close, Qt::Key_Return);
    QTRY_VERIFY(!waiting->isVisible());

    // The settings dialog: named stops, and Enter on "Save" with a field
    // refused leaves the keyboard on that field, ringed.
    auto *settingsButton = home.findChild<QPushButton *>(QStringLiteral("settingsButtonStep3"));
    // The home window must be active again before one of its buttons can take the keyboard.
    QApplication::setActiveWindow(&home);
    keyboardFocus(settingsButton);
    QTest::keyClick(settingsButton, Qt::Key_Return);
    auto *settings = home.findChild<TallySettingsDialog *>();
    ASSERT_NE(settings, nullptr);
    QTRY_VERIFY(settings->isVisible());
    QApplication::setActiveWindow(settings);
    QTest::qWait(20);
    EXPECT_FALSE(accessibleNameOf(QApplication::focusWidget()).empty()) << "the dialog's first stop";
    expectNamedAndRinged(walkWithTab(settings), "settings dialog");
    EXPECT_EQ(unnamedButtons(settings), std::vector<std::string>{});
    // The arrow keys move between the schedule's options, the ring with them.
    auto *every = settings->findChild<QRadioButton *>(QStringLiteral("intervalOption"));
    auto *daily = settings->findChild<QRadioButton *>(QStringLiteral("dailyOption"));
    ASSERT_TRUE(every->isChecked());
    keyboardFocus(every);
    // In a group of radio buttons an arrow key moves the focus and checks the button it reaches,
    // so one key press must change both.
    QTest::keyClick(every, Qt::Key_Down);
    ASSERT_EQ(QApplication::focusWidget(), daily);
    EXPECT_TRUE(daily->isChecked());
    EXPECT_TRUE(focusStopOf(daily).ringWhole);
    // Enter on the time opens the picker, whose stops are named too.
    {
        auto *time = settings->findChild<QPushButton *>(QStringLiteral("timeButton"));
        keyboardFocus(time);
        QTest::keyClick(time, Qt::Key_Return);
        auto *picker = settings->findChild<QDialog *>(QStringLiteral("timePicker"));
        ASSERT_NE(picker, nullptr);
        QTRY_VERIFY(picker->isVisible());
        QApplication::setActiveWindow(picker);
        QTest::qWait(20);
        EXPECT_FALSE(accessibleNameOf(QApplication::focusWidget()).empty()) << "the picker's first stop";
        expectNamedAndRinged(walkWithTab(picker), "time picker");
        // The QPointer turns null when the dialog is deleted. Waiting for that, and not only for
        // it to hide, shows that a dismissed picker is not left behind in the settings dialog.
        QPointer<QDialog> pickerGone = picker;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(pickerGone.isNull());
        QApplication::setActiveWindow(settings);
    }
    auto *host = settings->findChild<QLineEdit *>(QStringLiteral("hostField"));
    host->clear();
    auto *saveButton = settings->findChild<QPushButton *>(QStringLiteral("saveButton"));
    keyboardFocus(saveButton);
    QTest::keyClick(saveButton, Qt::Key_Return);
    // Read without waiting: the refusal and the move to the field both happen within the key
    // press.
    EXPECT_EQ(QApplication::focusWidget(), host);
    EXPECT_TRUE(ui::AppFocus::hasRing(host));
    save(settings, QStringLiteral("settings-dialog-keyboard-refused"));
    QPointer<TallySettingsDialog> closed = settings;
    QTest::keyClick(host, Qt::Key_Escape);
    // Once the old dialog is deleted, the search by type below can find only the newly opened one.
    QTRY_VERIFY(closed.isNull());

    // The same dialog opened with the mouse: its first control takes the
    // focus, with no ring, since no key was pressed.
    QApplication::setActiveWindow(&home);
    QTest::mouseClick(settingsButton, Qt::LeftButton);
    settings = home.findChild<TallySettingsDialog *>();
    ASSERT_NE(settings, nullptr);
    QTRY_VERIFY(settings->isVisible());
    QApplication::setActiveWindow(settings);
    QTest::qWait(20);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->window(), settings);
    EXPECT_EQ(ui::FocusRing::instance()->target(), nullptr);
    // Tab puts the ring back.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(ui::AppFocus::hasRing(QApplication::focusWidget()));
    closed = settings;
    settings->reject();
    QTRY_VERIFY(closed.isNull());

    // The removal's confirmation: the safe answer first, named, and Enter on it says no.
    QPointer<QDialog> confirm = ui::buildConfirmDeleteDialog(&home, QStringLiteral("Stop showing éclair Foods from Tally?"));
    // Shown with show() and not run as a modal loop, so the test keeps control and can send the
    // keys itself.
    confirm->show();
    QApplication::setActiveWindow(confirm);
    QTest::qWait(20);
    EXPECT_EQ(accessibleNameOf(QApplication::focusWidget()), "Cancel");
    expectNamedAndRinged(walkWithTab(confirm), "confirmation");
    auto *cancel = confirm->findChild<QPushButton *>(QStringLiteral("confirmCancel"));
    keyboardFocus(cancel);
    QTest::keyClick(cancel, Qt::Key_Return);
    EXPECT_EQ(confirm->result(), QDialog::Rejected);
    delete confirm;

    // Enter on a row's "More" opens its menu.
    QApplication::setActiveWindow(&home);
    auto *more = home.companies()->rowFor("b")->findChild<QToolButton *>(QStringLiteral("moreButton"));
    keyboardFocus(more);
    QTest::keyClick(more, Qt::Key_Return);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    menu->close();

    // Enter on "Check connection": while the check runs the keyboard waits on a
    // named control, and comes back to the button when it is done.
    auto *check = home.findChild<QPushButton *>(QStringLiteral("checkConnectionButton"));
    keyboardFocus(check);
    QTest::keyClick(check, Qt::Key_Return);
    // The state changes within the key press. From then on the button is turned off and cannot
    // hold the keyboard, so the focus has to be somewhere else that has a name.
    EXPECT_EQ(f.cubit.state().connection, TallyConnection::checking);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_FALSE(accessibleNameOf(QApplication::focusWidget()).empty());
    // Both timeouts of the fixture's client are 500 ms, so five seconds leave ample room for the
    // check to end.
    QTRY_COMPARE_WITH_TIMEOUT(f.cubit.state().connection, TallyConnection::notRunning, 5000);
    EXPECT_EQ(QApplication::focusWidget(), check);
}

// Below 720 units the home screen fits its window: the pager wraps under the
// rows with its texts whole, the guide's titles and buttons wrap, and the page
// does not scroll sideways.
TEST_F(HomeScreens, NarrowWindowsWrapThePagerAndNeverScrollSideways)
{
    // The three companies of syncedState(false) and thirty more make 33 rows, with names and
    // folders long enough to push against a narrow card.
    VeltrixState state = syncedState(false);
    for (int i = 0; i < 30; ++i) {
        TallyCompany company = linkedCompany("n" + std::to_string(i), "Narayan Textiles and Garments " + std::to_string(i));
        company.dataPath = "C:\\Users\\Accounts\\Documents\\TallyPrime\\Data\\1000" + std::to_string(i);
        state.linked.push_back(company);
    }
    for (const int width : {480, 600, 719}) {
        SCOPED_TRACE(width);
        ConnectorHome home(f.cubit, auth, user, f.repository, QUrl(QStringLiteral("https://example.com/app/")));
        home.resize(width, 800);
        home.show();
        home.guide()->render(state);
        home.companies()->render(state);
        QTest::qWait(450);
        auto *scroll = home.findChild<QScrollArea *>(QStringLiteral("homeScroll"));
        // A scroll bar whose maximum is 0 has nowhere to go, which is how the page is known to fit
        // sideways.
        EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
        ui::RowsCard *card = home.companies()->card();
        // The four margins of 16 take 64 units: in a window 480 wide the card may ask for at most
        // 416.
        EXPECT_LE(card->minimumSizeHint().width() + 2 * 16 + 2 * 16, width);
        auto *pager = home.findChild<QWidget *>(QStringLiteral("tablePager"));
        ASSERT_TRUE(pager && pager->isVisible());
        // Only direct children have their geometry in the pager's own coordinates; for deeper ones
        // the comparison with its rectangle would mean nothing. A part at least as wide as its
        // size hint has room for its whole text.
        for (QWidget *part : pager->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            EXPECT_TRUE(pager->rect().contains(part->geometry())) << part->objectName().toStdString();
            EXPECT_GE(part->width(), part->sizeHint().width()) << part->objectName().toStdString();
        }
        scroll->ensureWidgetVisible(pager);
        if (width == 480) {
            save(&home, QStringLiteral("home-narrow-pager"));
            scroll->verticalScrollBar()->setValue(0);
            save(&home, QStringLiteral("home-narrow-guide"));
        }
    }
}
