// The application shell over the stand-in service: the session gate, the
// controller's permission, and the sign-in form end to end.

#include "shell_fixture.h"
#include "support/keyboard_walk.h"

#include "app/main.h"

#include "features/auth/auth_bloc.h"
#include "features/auth/auth_form_cubit.h"
#include "features/auth/ui/auth_layout.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QToolButton>

#include "shared/design/tokens.h"
#include "shared/text_field.h"

namespace veltrix::test {
namespace {

// With VELTRIX_SCREENSHOT_DIR set, the tests leave pictures of what they saw
// there (the README's are made so).
void screenshot(QWidget *window, const char *name)
{
    // An unset variable reads as an empty string, so an ordinary run writes no pictures.
    const QString folder = qEnvironmentVariable("VELTRIX_SCREENSHOT_DIR");
    if (!folder.isEmpty())
        window->grab().save(folder + "/" + name + ".png");
}

TEST_F(ShellTest, NoStoredSessionShowsTheLoadingPageThenSignInWithoutAskingTheService)
{
    startApp();
    EXPECT_EQ(app->windowTitle(), "Veltrix");
    ASSERT_NE(app->gate().page(), nullptr);
    // The token store answers only after 30 ms of running events, so the loading page must still
    // be up here.
    EXPECT_EQ(app->gate().page()->objectName(), "loadingPage");
    // Shorter than the store's 30 ms, so the window can paint while the loading page is still the
    // one shown.
    QTest::qWait(10);
    screenshot(app.get(), "loading");
    ASSERT_TRUE(waitForPage("loginScreen"));
    QTest::qWait(50);
    screenshot(app.get(), "sign_in_wide");
    QTest::qWait(100);
    // SetUp resets the counts after creating the accounts, so an empty map means that no endpoint
    // was asked at all. The wait before it gives a stray request time to show.
    EXPECT_TRUE(server->requestCounts().empty());
    EXPECT_EQ(*tallyChecks, 0);
    EXPECT_EQ(lockSpy->acquires, 0);
}

TEST_F(ShellTest, EqualStatesRedrawNothing)
{
    startApp();
    ASSERT_TRUE(waitForPage("loginScreen"));
    AuthBloc &bloc = app->authBloc();
    QWidget *shown = app->gate().page();
    const int builds = app->gate().builds();
    // The signal is emitted by hand, so equal states reach the gate even if the bloc itself would
    // not repeat them. The gate has to compare them on its own.
    emit bloc.stateChanged(AuthState::signedOut());
    emit bloc.stateChanged(AuthState::signedOut());
    EXPECT_EQ(app->gate().page(), shown);
    EXPECT_EQ(app->gate().builds(), builds);

    AppUser user;
    user.id = "u1";
    user.email = "a@alpha.test";
    emit bloc.stateChanged(AuthState::signedIn(user));
    // Read straight after the signal, with no wait: the gate has to change its page within the
    // emit.
    QWidget *home = app->gate().page();
    emit bloc.stateChanged(AuthState::signedIn(user));
    EXPECT_EQ(app->gate().page(), home);
    EXPECT_EQ(app->gate().builds(), builds + 1);

    AppUser other = user;
    // Only the id differs from the first user, so the id alone has to be enough for a new page: u1
    // gives builds + 1, u2 gives builds + 2.
    other.id = "u2";
    emit bloc.stateChanged(AuthState::signedIn(other));
    EXPECT_EQ(app->gate().builds(), builds + 2) << "another user gets a home screen of their own";
}

TEST_F(ShellTest, OwnerSignsInThroughTheFormAndOutAgainToEmptyFields)
{
    startApp();
    ASSERT_TRUE(waitForPage("loginScreen"));
    // A QPointer turns null when its widget is destroyed, which lets the test see the old page go
    // after the gate has replaced it.
    QPointer<QWidget> login = app->gate().page();
    // The blanks around the e-mail must be trimmed for this sign-in to succeed, while those in
    // kPassword belong to the account's password and must be sent as typed.
    fillForm("  owner@alpha.test ", kPassword);
    QTest::mouseClick(button("loginButton"), Qt::LeftButton);
    // While it waits, the button keeps the brand colour under its white spinner.
    EXPECT_FALSE(button("loginButton")->isEnabled());
    // The point is near the left edge, so it samples the button's background and not what is drawn
    // in its middle.
    EXPECT_EQ(button("loginButton")->grab().toImage().pixelColor(4, 25), QColor(ui::AppColors::primary));
    QTest::qWait(10);
    screenshot(app.get(), "sign_in_submitting");
    ASSERT_TRUE(waitForPage("connectorHome"));
    EXPECT_EQ(requests("login"), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return login.isNull(); }, 1000)) << "the sign-in screen goes with its state";
    screenshot(app.get(), "signed_in");

    // The owner may connect: the controller checks TallyPrime and loads the companies.
    EXPECT_TRUE(QTest::qWaitFor([&] { return *tallyChecks > 0 && requests("companies") > 0; }, 5000));

    // The lock may have been released before this point, so only a rise from this count shows that
    // signing out did it.
    const int releases = lockSpy->releases;
    QTest::mouseClick(button("signOutButton"), Qt::LeftButton);
    ASSERT_TRUE(waitForPage("loginScreen"));
    EXPECT_GT(lockSpy->releases, releases) << "signing out frees the PC's lock";
    EXPECT_EQ(input("emailInput")->text(), "");
    EXPECT_EQ(input("passwordInput")->text(), "");
}

TEST_F(ShellTest, MasterAdminAndSalesmanNeverCheckTallyNorTakeTheLock)
{
    // The counters belong to the fixture and run on through both rounds, so a zero in the second
    // round covers the first as well.
    for (const char *email : {"master@service.test", "salesman@alpha.test"}) {
        SCOPED_TRACE(email);
        startApp();
        ASSERT_TRUE(waitForPage("loginScreen"));
        fillForm(email, kPassword);
        QTest::keyClick(input("passwordInput"), Qt::Key_Return);
        ASSERT_TRUE(waitForPage("connectorHome"));
        // Something that must not happen cannot be waited for, so the test allows 200 ms for a
        // wrong check to start.
        QTest::qWait(200);
        EXPECT_EQ(*tallyChecks, 0);
        EXPECT_EQ(lockSpy->acquires, 0);
        EXPECT_EQ(requests("companies"), 0);
        // Signing out comes before the program is dropped because the fixture's token store
        // outlives it: a token left there could take the next round past the sign-in screen.
        QTest::mouseClick(button("signOutButton"), Qt::LeftButton);
        ASSERT_TRUE(waitForPage("loginScreen"));
        app.reset();
    }
}

TEST_F(ShellTest, EmptyFormShowsBothMessagesAndSendsNothing)
{
    startApp();
    ASSERT_TRUE(waitForPage("loginScreen"));
    QTest::mouseClick(button("loginButton"), Qt::LeftButton);
    const auto *email = app->findChild<ui::TextField *>("emailField");
    const auto *password = app->findChild<ui::TextField *>("passwordField");
    // Read right after the click: the form is judged on the spot, without a trip to the service.
    EXPECT_EQ(email->error(), "Email is required");
    EXPECT_EQ(password->error(), "Password is required");
    EXPECT_TRUE(input("emailInput")->hasFocus()) << "the first field in error takes the focus";

    // A password of blanks only is no password.
    fillForm("owner@alpha.test", "   ");
    QTest::keyClick(input("passwordInput"), Qt::Key_Return);
    EXPECT_EQ(password->error(), "Password is required");
    // Leaves time for a wrongly sent request to reach the service before it is counted.
    QTest::qWait(100);
    EXPECT_EQ(requests("login"), 0);
}

TEST_F(ShellTest, EnterMovesOnFromTheEmailAndTwiceInThePasswordSendsOneRequest)
{
    startApp();
    ASSERT_TRUE(waitForPage("loginScreen"));
    service_sim::Fault slow;
    slow.endpoint = "login";
    slow.kind = service_sim::FaultKind::Hang;
    // The answer is held back for 300 ms so that the second Enter falls while the first request is
    // still open. The sign-in then completes as usual.
    slow.hang = std::chrono::milliseconds(300);
    server->armFault(slow);

    input("emailInput")->setFocus();
    QTest::keyClicks(input("emailInput"), "owner@alpha.test");
    QTest::keyClick(input("emailInput"), Qt::Key_Return);
    ASSERT_TRUE(input("passwordInput")->hasFocus());
    QTest::keyClicks(input("passwordInput"), kPassword);
    QTest::keyClick(input("passwordInput"), Qt::Key_Return);
    EXPECT_FALSE(button("loginButton")->isEnabled()) << "disabled while the sign-in runs";
    // This Enter has to be dropped, not queued: a queued one would bring the count at the end to
    // 2.
    QTest::keyClick(input("passwordInput"), Qt::Key_Return);
    ASSERT_TRUE(waitForPage("connectorHome"));
    EXPECT_EQ(requests("login"), 1);
}

TEST_F(ShellTest, AFailureShowsTheServicesSentenceUntilTheNextSubmission)
{
    startApp();
    ASSERT_TRUE(waitForPage("loginScreen"));
    fillForm("owner@alpha.test", "wrong password");
    QTest::keyClick(input("passwordInput"), Qt::Key_Return);
    // The banner exists from the start and is only hidden, so one pointer serves until the page
    // changes.
    auto *banner = app->findChild<QWidget *>("authErrorBanner");
    ASSERT_TRUE(QTest::qWaitFor([&] { return banner->isVisible(); }, 5000));
    const QString sentence = app->findChild<QLabel *>("authErrorText")->text();
    // The wording is the service's own, so the test asks only that there is some.
    EXPECT_FALSE(sentence.isEmpty());
    EXPECT_TRUE(button("loginButton")->isEnabled());
    screenshot(app.get(), "sign_in_wide_error");
    // 560 is below the 900 units at which the brand panel appears, so the form has to stand alone;
    // 1100 brings the panel back.
    app->resize(560, 820);
    QTest::qWait(50);
    EXPECT_FALSE(app->findChild<AuthLayout *>()->showsBrand());
    screenshot(app.get(), "sign_in_narrow_error");
    app->resize(1100, 820);

    // The password is typed again; the banner goes as soon as the next attempt starts.
    service_sim::Fault slow;
    slow.endpoint = "login";
    slow.kind = service_sim::FaultKind::Hang;
    slow.hang = std::chrono::milliseconds(300);
    server->armFault(slow);
    // Typed keys add to what a field holds, so it is emptied before the right password goes in.
    input("passwordInput")->clear();
    QTest::keyClicks(input("passwordInput"), kPassword);
    QTest::keyClick(input("passwordInput"), Qt::Key_Return);
    // Checked with no wait and with the answer held back: the banner must go when the attempt
    // starts, not when its result comes.
    EXPECT_FALSE(banner->isVisible());
    ASSERT_TRUE(waitForPage("connectorHome"));
    // One request was refused and one accepted.
    EXPECT_EQ(requests("login"), 2);
}

TEST_F(ShellTest, ServiceUnreachableSaysSoAndLeavesTheButtonUsable)
{
    // With no stored token the program still reaches its sign-in screen without a service.
    // TearDown calls stop() again, so stopping twice has to be allowed.
    server->stop();
    startApp();
    ASSERT_TRUE(waitForPage("loginScreen"));
    fillForm("owner@alpha.test", kPassword);
    QTest::mouseClick(button("loginButton"), Qt::LeftButton);
    auto *banner = app->findChild<QWidget *>("authErrorBanner");
    ASSERT_TRUE(QTest::qWaitFor([&] { return banner->isVisible(); }, 20000));
    // No service answered, so this sentence is the program's own and can be compared word for
    // word.
    EXPECT_EQ(app->findChild<QLabel *>("authErrorText")->text(), "Cannot reach the server. Check your internet connection.");
    EXPECT_TRUE(button("loginButton")->isEnabled());
    EXPECT_EQ(page<LoginScreen>()->cubit().state().status, SubmitStatus::failure);
}

TEST_F(ShellTest, ASessionThatWillNotBeRememberedIsSaidOnTheSignInScreen)
{
    startApp();
    // Said while the loading page is still up: the program has to keep the notice until the
    // sign-in screen exists to show it.
    app->noteSessionNotRemembered();
    ASSERT_TRUE(waitForPage("loginScreen"));
    auto *notice = app->findChild<QLabel *>("loginNotice");
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(notice->text().contains("will not remember your sign-in"));
}

// A data folder that cannot be written: the sign-in screen says which and why,
// and that the session will not be remembered; a correct sign-in still works,
// for this run.
TEST_F(ShellTest, AnUnwritableDataFolderIsSaidAndSigningInWorksForTheRun)
{
    // A folder that cannot be made: a file stands where its parent should be.
    QFile blocker(dataDir.filePath("blocker"));
    // A plain file in the path stops the folder from being made even for a user whom permissions
    // would not stop.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString folder = dataDir.filePath("blocker/Veltrix");
    prefs = std::make_unique<PrefsStore>(folder);
    QCoro::waitFor(prefs->open());
    // The repository made in SetUp was given the store that has just been replaced, so it is built
    // anew before the program starts and uses it.
    auth = std::make_unique<AuthRepository>(*api, *prefs);
    ASSERT_TRUE(prefs->unwritable().has_value());

    QLabel *notice = startWithNotices();
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), QStringLiteral("Veltrix cannot save anything in its data folder %1 (the folder cannot be "
                                             "created), so it will not remember your sign-in or your settings: you "
                                             "will be asked to sign in again the next time it starts.")
                                  .arg(QDir::toNativeSeparators(folder)));
    QTest::qWait(300); // laid out
    screenshot(app.get(), "sign_in_data_folder_unwritable");

    fillForm("owner@alpha.test", kPassword);
    QTest::mouseClick(button("loginButton"), Qt::LeftButton);
    ASSERT_TRUE(waitForPage("connectorHome")) << "a correct sign-in was refused";
    EXPECT_TRUE(prefs->read("last-user").has_value()) << "kept for this run";
    // The value read above therefore comes from memory alone; nothing reached the disk.
    EXPECT_FALSE(QFile::exists(prefs->filePath()));
}

// A preferences file that cannot be read is kept aside, and that is said once,
// with where the copy is.
TEST_F(ShellTest, ADamagedPreferencesFileKeptAsideIsSaidOnce)
{
    {
        QFile damaged(prefs->filePath());
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        // The text ends after the key's colon, so it is not valid JSON. The enclosing block closes
        // the file, which puts the bytes on disk before open() reads them.
        damaged.write("{\"veltrix\": ");
    }
    // SetUp already opened this store on an empty folder; opening it again makes it read the
    // damaged file.
    QCoro::waitFor(prefs->open());
    ASSERT_TRUE(prefs->damagedCopy().has_value());
    EXPECT_TRUE(QFile::exists(*prefs->damagedCopy()));
    // The folder itself is writable, so only the notice about the damaged file is due and the
    // exact comparison below can hold.
    EXPECT_FALSE(prefs->unwritable().has_value());

    QLabel *notice = startWithNotices();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(), QStringLiteral("Veltrix could not read its saved settings and started without them; the "
                                             "damaged file is kept as %1.")
                                  .arg(QDir::toNativeSeparators(*prefs->damagedCopy())));
    QTest::qWait(300); // laid out
    screenshot(app.get(), "sign_in_damaged_preferences");

    // Said once: signing in and out again shows the sign-in screen without it.
    fillForm("owner@alpha.test", kPassword);
    QTest::mouseClick(button("loginButton"), Qt::LeftButton);
    ASSERT_TRUE(waitForPage("connectorHome"));
    QTest::mouseClick(button("signOutButton"), Qt::LeftButton);
    ASSERT_TRUE(waitForPage("loginScreen"));
    // Looked up again because the sign-in screen is a new one and the earlier label went with the
    // old page. The label exists even with nothing to say, so hidden is the right check, not
    // missing.
    notice = app->findChild<QLabel *>("loginNotice");
    ASSERT_NE(notice, nullptr);
    EXPECT_FALSE(notice->isVisible());
}

// A keyboard user signs in: every stop named and ringed whole, the mail and
// lock pictures are no controls, Enter presses "Log in", and wherever the
// program moves the focus it lands on a named control.
TEST_F(ShellTest, KeyboardWalkOfTheSignInScreen)
{
    startApp();
    ASSERT_TRUE(waitForPage("loginScreen"));
    // Qt reports a focus widget only for an active window, so the focus checks below depend on
    // this.
    ASSERT_TRUE(showActive(*app));
    EXPECT_EQ(unnamedButtons(app.get()), std::vector<std::string>{});
    expectNamedAndRinged(walkWithTab(app.get()), "sign-in");

    // Enter on "Log in" with the fields empty: the keyboard goes to the first field refused, ringed.
    QPushButton *login = button("loginButton");
    // The Tab reason makes this count as a keyboard move, which the ring depends on. From here the
    // order is e-mail, password, eye, "Log in": three Tabs.
    input("emailInput")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(input("emailInput"), Qt::Key_Tab);
    QTest::keyClick(input("passwordInput"), Qt::Key_Tab); // the eye
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), login);
    EXPECT_TRUE(focusStopOf(login).ringWhole);
    screenshot(app.get(), "sign_in_keyboard_log_in");
    QTest::keyClick(login, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), input("emailInput"));
    // The program moved the focus here, but a key press caused it, so the ring shows. The mouse
    // sign-out at the end is the opposite case.
    EXPECT_TRUE(focusStopOf(input("emailInput")).ringWhole);
    QTest::qWait(50);
    screenshot(app.get(), "sign_in_keyboard_refused");
    EXPECT_EQ(requests("login"), 0);

    // A refused sign-in: while it is sent the keyboard waits on a named control,
    // and then is back on "Log in".
    QTest::keyClicks(input("emailInput"), "owner@alpha.test");
    QTest::keyClicks(input("passwordInput"), "wrong");
    login->setFocus(Qt::TabFocusReason);
    // Key_Enter is the keypad's key, where the press above used Key_Return; both have to work the
    // button.
    QTest::keyClick(login, Qt::Key_Enter);
    EXPECT_EQ(page<LoginScreen>()->cubit().state().status, SubmitStatus::submitting);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    // The button is disabled while the request runs and cannot keep the focus, so the focus has to
    // go to a control a screen reader can name.
    EXPECT_FALSE(accessibleNameOf(QApplication::focusWidget()).empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return page<LoginScreen>()->cubit().state().status == SubmitStatus::failure; }, 5000));
    // No further wait: the focus must be back by the time the state says failure.
    EXPECT_EQ(QApplication::focusWidget(), login);
    EXPECT_EQ(requests("login"), 1);

    // Signed in and out with the mouse: the program's focus on the e-mail shows no ring.
    input("passwordInput")->clear();
    QTest::keyClicks(input("passwordInput"), kPassword);
    QTest::mouseClick(login, Qt::LeftButton);
    ASSERT_TRUE(waitForPage("connectorHome"));
    QTest::mouseClick(button("signOutButton"), Qt::LeftButton);
    ASSERT_TRUE(waitForPage("loginScreen"));
    QTest::qWait(20);
    // The e-mail field has the focus as before, but a mouse click led to it, so no widget is
    // ringed.
    EXPECT_EQ(ui::FocusRing::instance()->target(), nullptr);
}

TEST_F(ShellTest, ThePasswordCanBeShownButNeverCopied)
{
    startApp();
    ASSERT_TRUE(waitForPage("loginScreen"));
    auto *eye = app->findChild<QToolButton *>("passwordVisibilityButton");
    QLineEdit *password = input("passwordInput");
    EXPECT_EQ(eye->toolTip(), "Show password");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    eye->click();
    // The tooltip names what the next click will do, so it reads the opposite of the current
    // state.
    EXPECT_EQ(eye->toolTip(), "Hide password");
    EXPECT_EQ(password->echoMode(), QLineEdit::Normal);

    // A known text on the clipboard makes an unwanted copy visible: anything but "before" means
    // the password got out.
    QGuiApplication::clipboard()->setText("before");
    password->setFocus();
    QTest::keyClicks(password, "secret");
    password->selectAll();
    // The password is in plain view here. QLineEdit refuses to copy only while the text is masked,
    // so in this mode the field has to block it itself.
    QTest::keySequence(password, QKeySequence::Copy);
    QTest::keySequence(password, QKeySequence::Cut);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
    // Cut must not remove the text either.
    EXPECT_EQ(password->text(), "secret");
    eye->click();
    EXPECT_EQ(eye->toolTip(), "Show password");
}

TEST(AuthLayoutTest, BrandPanelFrom900UnitsFollowingTheWidth)
{
    AuthLayout layout("Title", "Subtitle", AuthBrand::veltrix(), new QWidget);
    // The limit is tested from both sides: 899 is too narrow and 900 is just enough. Going back to
    // 899 shows that the panel also leaves again.
    layout.resize(899, 700);
    layout.show();
    EXPECT_FALSE(layout.showsBrand());
    layout.resize(900, 700);
    // Lets pending events run, so the layout has followed the new width before it is asked.
    QTest::qWait(0);
    EXPECT_TRUE(layout.showsBrand());
    layout.resize(899, 700);
    QTest::qWait(0);
    EXPECT_FALSE(layout.showsBrand());
}

} // namespace
} // namespace veltrix::test
