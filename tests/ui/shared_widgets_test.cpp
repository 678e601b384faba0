// The shared widgets in a real (offscreen) window: the keyboard focus ring, snack
// bars, the removal confirmation, the list row's narrow layout, form validation
// and reduce-motion.

#include "core/api_exception.h"
#include "shared/widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace veltrix::ui {
namespace {

// The theme goes on the application once for the whole suite. ReduceMotion is one shared instance,
// so TearDown takes the override off again; otherwise a test that forces motion on or off would
// decide how the next one runs.
class SharedWidgets : public ::testing::Test {
protected:
    static void SetUpTestSuite() { applyTheme(*qApp); }
    void TearDown() override { ReduceMotion::instance()->setOverride(std::nullopt); }

    // A widget reports hasFocus() only in the active window, so the focus checks need this wait.
    // The ASSERT returns from this helper alone: the calling test goes on after a failure here.
    void showWindow(QWidget &window)
    {
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
};

TEST_F(SharedWidgets, FocusRingOnlyUnderKeyboardFocus)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *field = new TextField("Company name");
    // The order matters. The end of the test picks Save, Cancel, the icon button and the check box
    // by index, and expects Tab to lead from controls[0] to controls[1].
    QList<QWidget *> controls{filledButton("Save"),
                              textButton("Cancel"),
                              iconButton(IconKind::nextPage, "Next page"),
                              new QCheckBox("Include closed"),
                              new QRadioButton("Daily"),
                              new ToggleSwitch("Sync"),
                              chip("Sales"),
                              field->lineEdit()};
    auto *segments = new SegmentedButtons({"Every", "Daily", "Manual"});
    controls << segments->button(1);
    // The line edit and the segment button already sit inside their own composite widgets. Adding
    // them to this layout would pull them out of those parents, so the composites are added
    // instead.
    for (QWidget *control : controls)
        if (control != field->lineEdit() && control != segments->button(1))
            layout->addWidget(control);
    layout->addWidget(field);
    layout->addWidget(segments);
    showWindow(window);

    for (QWidget *control : controls) {
        SCOPED_TRACE(control->metaObject()->className());
        // setFocus() on a widget that already has the focus changes nothing, so the focus is
        // dropped before each new reason is tried.
        control->clearFocus();
        QTest::keyClick(&window, Qt::Key_Shift); // the keyboard in use
        control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(control->hasFocus());
        EXPECT_TRUE(AppFocus::hasRing(control));
        // Drawn on the window, whole, even where the control fills its parent.
        auto *ring = window.findChild<QWidget *>("focusRing");
        ASSERT_NE(ring, nullptr);
        EXPECT_TRUE(ring->isVisible());
        // The ring reaches 2 pixels past the control on all sides: a control at (10, 20) of 100 by
        // 40 expects a ring at (8, 18) of 104 by 44. mapTo gives window coordinates, which the
        // ring's geometry uses as a child of the window.
        const QRect expected = QRect(control->mapTo(&window, QPoint(0, 0)), control->size()).adjusted(-2, -2, 2, 2);
        EXPECT_EQ(ring->geometry(), expected);
        // A widget keeps its geometry even when part of it is clipped, so the painted region is
        // compared as well.
        EXPECT_EQ(FocusRing::instance()->paintedRegion(), QRegion(expected));

        control->clearFocus();
        EXPECT_FALSE(ring->isVisible());
        control->setFocus(Qt::MouseFocusReason);
        EXPECT_FALSE(AppFocus::hasRing(control));
        EXPECT_FALSE(ring->isVisible());
    }

    // Focus the program gives after a click shows no ring; after a key press it does.
    QTest::mouseClick(controls[0], Qt::LeftButton);
    controls[2]->setFocus(Qt::OtherFocusReason);
    EXPECT_FALSE(AppFocus::hasRing(controls[2]));
    QTest::keyClick(&window, Qt::Key_Shift);
    controls[3]->setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(AppFocus::hasRing(controls[3]));

    // The real paths: Tab shows it, a click hides it.
    controls[0]->setFocus(Qt::MouseFocusReason);
    // The key goes to whichever widget has the focus, as a real key press would, and Qt's own tab
    // order then moves on from there.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), controls[1]);
    EXPECT_TRUE(AppFocus::hasRing(controls[1]));
    QTest::mouseClick(controls[1], Qt::LeftButton);
    EXPECT_FALSE(AppFocus::hasRing(controls[1]));
    EXPECT_EQ(FocusRing::instance()->target(), nullptr);
}

TEST_F(SharedWidgets, OneSnackBarAtATimeWithoutTakingFocus)
{
    QWidget window;
    auto *edit = new QLineEdit(&window);
    window.resize(600, 400);
    showWindow(window);
    edit->setFocus();

    // The two calls follow each other directly, so the second has to take the first one's place
    // instead of waiting behind it: one bar is left and it reads "Second".
    showSuccess(edit, "First");
    showSuccess(edit, "Second");
    QCoreApplication::processEvents();
    const auto bars = window.findChildren<QWidget *>("snackBar");
    ASSERT_EQ(bars.size(), 1);
    EXPECT_EQ(bars[0]->findChild<QLabel *>("snackBarText")->text(), "Second");
    EXPECT_EQ(bars[0]->accessibleName(), "Second");
    // The line edit had the focus before the bars came up. A bar that took it would interrupt
    // someone who is typing.
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_GT(bars[0]->y(), window.height() / 2); // at the bottom

    // An ApiException already carries a sentence for the user, which has to reach the bar
    // unchanged. The error also replaces the success bar still on show.
    showError(edit, std::make_exception_ptr(ApiException("Check your internet connection.")));
    QCoreApplication::processEvents();
    const auto errors = window.findChildren<QWidget *>("snackBar");
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0]->accessibleName(), "Check your internet connection.");
}

TEST_F(SharedWidgets, ShowErrorTurnsAnyFailureIntoASentence)
{
    QWidget window;
    window.resize(600, 400);
    showWindow(window);
    // A plain std::runtime_error is not an ApiException. The expected text comes from
    // ApiException::from and not from a literal, so its wording can change without breaking this
    // test.
    showError(&window, std::make_exception_ptr(std::runtime_error("socket 7 reset")));
    const auto bars = window.findChildren<QWidget *>("snackBar");
    ASSERT_EQ(bars.size(), 1);
    EXPECT_EQ(bars[0]->accessibleName().toStdString(),
              ApiException::from(std::make_exception_ptr(std::runtime_error("socket 7 reset"))).message());
}

TEST_F(SharedWidgets, ConfirmDeleteIsFalseOnEscapeAndTrueOnDelete)
{
    QWidget window;
    window.resize(600, 400);
    showWindow(window);

    // confirmDelete blocks until the dialog closes, so the answer is queued before the call and
    // runs in the dialog's own event loop. Queued after the call, it would come too late to close
    // anything.
    QTimer::singleShot(0, [] {
        QWidget *dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        EXPECT_NE(dialog->findChild<QPushButton *>("confirmCancel"), nullptr);
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    EXPECT_FALSE(confirmDelete(&window, "Remove Acme Traders?"));

    QTimer::singleShot(0, [] {
        QWidget *dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        QTest::mouseClick(dialog->findChild<QPushButton *>("confirmDelete"), Qt::LeftButton);
    });
    EXPECT_TRUE(confirmDelete(&window, "Remove Acme Traders?"));
}

TEST_F(SharedWidgets, ListRowNarrowBelow720FollowingTheWindow)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *row = new ListRow(nullptr, "Acme Traders", "Synced just now", {textButton("Sync now"), textButton("Stop")});
    auto *plain = new ListRow(nullptr, "Globe Stores", "Not open in Tally", {});
    layout->addWidget(row);
    layout->addWidget(plain);
    // 719 and 720 are the two sides of the limit: the row with actions is narrow at the first
    // width and wide at the second. The last resize, to 500, shows that it also turns narrow
    // again.
    window.resize(719, 300);
    showWindow(window);
    EXPECT_TRUE(row->isNarrow());
    EXPECT_FALSE(plain->isNarrow()); // no actions, nothing to move
    EXPECT_GT(row->actionsBox()->y(), row->titleLabel()->y());

    window.resize(720, 300);
    QCoreApplication::processEvents();
    EXPECT_FALSE(row->isNarrow());
    window.resize(500, 300);
    QCoreApplication::processEvents();
    EXPECT_TRUE(row->isNarrow());
}

TEST_F(SharedWidgets, ValidateFormFocusesFirstInvalidFieldAndSumsUp)
{
    QWidget window;
    window.resize(600, 500);
    auto *form = new QWidget(&window);
    auto *layout = new QVBoxLayout(form);
    // Builds a validator: an empty result means valid, any other text is the error shown. Text of
    // blanks alone counts as empty because it is trimmed. The message is captured by value, since
    // the validator outlives this call.
    auto required = [](const QString &message) {
        return [message](const QString &text) { return text.trimmed().isEmpty() ? message : QString(); };
    };
    auto *host = new TextField("Host");
    host->setText("localhost");
    host->setValidator(required("Enter the host."));
    auto *port = new TextField("Port");
    port->setValidator(required("Enter the port."));
    auto *email = new TextField("E-mail address");
    email->setValidator(required("Enter your e-mail address."));
    layout->addWidget(host);
    layout->addWidget(port);
    layout->addWidget(email);
    form->resize(600, 500);
    showWindow(window);

    // Host is filled in, so Port is the first field that fails and gets the focus, although E-mail
    // address fails too.
    EXPECT_FALSE(validateForm(form));
    EXPECT_TRUE(port->lineEdit()->hasFocus());
    EXPECT_TRUE(port->hasError());
    EXPECT_FALSE(host->hasError());
    EXPECT_TRUE(port->lineEdit()->property("error").toBool());
    auto bars = window.findChildren<QWidget *>("snackBar");
    ASSERT_EQ(bars.size(), 1);
    // Two failures give a count and both messages, joined by a middle dot. With one failure left,
    // further down, the message stands alone without a count.
    EXPECT_EQ(bars[0]->accessibleName(), "2 fields need attention: Enter the port. \u00B7 Enter your e-mail address.");

    port->setText("9000");
    EXPECT_FALSE(validateForm(form));
    EXPECT_TRUE(email->lineEdit()->hasFocus());
    bars = window.findChildren<QWidget *>("snackBar");
    ASSERT_EQ(bars.size(), 1);
    EXPECT_EQ(bars[0]->accessibleName(), "Enter your e-mail address.");

    email->setText("a@b.in");
    EXPECT_TRUE(validateForm(form));
    EXPECT_FALSE(email->hasError());
    // No form at all counts as valid.
    EXPECT_TRUE(validateForm(nullptr));
}

TEST_F(SharedWidgets, ShimmerStopsAtOnceWhenReduceMotionTurnsOn)
{
    // Motion is allowed explicitly, so the result does not depend on the setting of the machine
    // that runs the test.
    ReduceMotion::instance()->setOverride(false);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *skeleton = new SkeletonList;
    layout->addWidget(skeleton);
    window.resize(500, 300);
    showWindow(window);
    EXPECT_TRUE(skeleton->shimmer()->isAnimating());

    ReduceMotion::instance()->setOverride(true);
    // No events are processed between the override and this check, so the animation has to stop
    // before setOverride returns.
    EXPECT_FALSE(skeleton->shimmer()->isAnimating());
    EXPECT_TRUE(skeleton->shimmer()->child()->isVisible()); // the boxes stay
    // ... and can be seen on the page: the first row's circle in the band's edge colour.
    QTest::qWait(20);
    // The point lies 34 across and 32 down inside the skeleton. It is mapped to the window because
    // grab() takes the window's picture, where the layout may have moved the skeleton.
    EXPECT_EQ(window.grab().toImage().pixelColor(skeleton->mapTo(&window, QPoint(16 + 18, 32))), QColor(AppColors::divider));

    ReduceMotion::instance()->setOverride(false);
    EXPECT_TRUE(skeleton->shimmer()->isAnimating());
    // Motion is still allowed here; hiding the window is enough to stop the animation.
    window.hide();
    EXPECT_FALSE(skeleton->shimmer()->isAnimating());
}

TEST_F(SharedWidgets, SkeletonListFitsItsHeight)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    // Without margins the skeleton is as tall as the window. The row count does not grow in
    // proportion: 100 pixels give 2 rows and 1000 give 8.
    layout->setContentsMargins(0, 0, 0, 0);
    auto *skeleton = new SkeletonList;
    layout->addWidget(skeleton);
    window.resize(500, 100);
    showWindow(window);
    EXPECT_EQ(skeleton->rowCount(), 2);
    window.resize(500, 1000);
    QCoreApplication::processEvents();
    EXPECT_EQ(skeleton->rowCount(), 8);
}

TEST_F(SharedWidgets, FadeSlideInRunsOnlyWhenMotionIsAllowed)
{
    ReduceMotion::instance()->setOverride(true);
    // With motion reduced, the widget is at rest from construction on and carries no graphics
    // effect.
    FadeSlideIn still(0, new QLabel("x"));
    EXPECT_FALSE(still.isRunning());
    EXPECT_EQ(still.graphicsEffect(), nullptr);

    ReduceMotion::instance()->setOverride(false);
    FadeSlideIn moving(3, new QLabel("y"));
    EXPECT_TRUE(moving.isRunning());
    // The macro keeps processing events while it waits, which the animation needs in order to
    // advance. It gives up after two seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!moving.isRunning(), 2000);
    EXPECT_EQ(moving.graphicsEffect(), nullptr); // removed once it has played
}

// Qt drops a corner radius above half a control's height: pills are capped so
// their corners stay round.
TEST_F(SharedWidgets, ChipsAreRoundAtTheirHeight)
{
    QWidget window;
    window.setObjectName("page");
    // A plain QWidget needs this attribute to draw a background that comes from a style sheet.
    window.setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QHBoxLayout(&window);
    QPushButton *sales = chip("Sales");
    layout->addWidget(sales);
    showWindow(window);
    EXPECT_EQ(sales->height(), AppHeights::chip);
    // If the radius were dropped, the chip would have square corners and the outline would run
    // through pixel (0, 0), so the corner check would fail.
    const QImage image = sales->grab().toImage();
    // The corner lies outside the rounded outline; the middle of the top edge is on it.
    EXPECT_NE(image.pixelColor(0, 0), QColor(AppColors::outline));
    EXPECT_EQ(image.pixelColor(sales->width() / 2, 0), QColor(AppColors::outline));
}

} // namespace
} // namespace veltrix::ui
