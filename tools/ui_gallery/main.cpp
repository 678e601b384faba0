// ui-gallery: every shared element in each of its states.
//   ui-gallery                     browse the states in a window
//   ui-gallery --screenshots DIR   write DIR/<state>.png for each state and exit

#include "gallery_states.h"

#include "shared/confirm_dialog.h"
#include "shared/design/reduce_motion.h"
#include "shared/design/theme.h"
#include "shared/design/tokens.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDialog>
#include <QDir>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPointer>
#include <QStackedWidget>
#include <QTest>

#include <cstdio>

using namespace veltrix;
using namespace veltrix::gallery;

namespace {

// Waits while the event loop keeps running, so painting, focus changes and timers go on; a plain
// sleep would hold them back and the shot would show the old picture.
void settle(int ms)
{
    QTest::qWait(ms);
}

// Gives each state a page of its own that is destroyed at the end of its pass, so no widget is
// carried over to the next state. The first PNG that cannot be saved ends the run with 1; those
// already written stay.
int writeScreenshots(const QString &directory)
{
    if (!QDir().mkpath(directory)) {
        std::fprintf(stderr, "ui-gallery: cannot create %s\n", qPrintable(directory));
        return 1;
    }
    auto *motion = ui::ReduceMotion::instance();
    int written = 0;
    for (const GalleryState &state : galleryStates()) {
        // The override switches reduced motion on, hence the negation. It is set before build so
        // that the widgets are already created under it.
        motion->setOverride(!state.motion);
        QWidget page;
        page.setObjectName("page");
        page.setAttribute(Qt::WA_StyledBackground);
        page.setWindowTitle(state.name);
        state.build(&page);
        page.resize(state.size);
        page.show();
        // Keyboard focus shows only in the active window, so the page is activated before
        // afterShown may set focus. The wait ends after a second at the latest and the run goes on
        // either way.
        QApplication::setActiveWindow(&page);
        (void)QTest::qWaitForWindowActive(&page, 1000);
        // Each state starts with the mouse in hand: a ring only where a state puts the keyboard.
        QTest::mouseClick(&page, Qt::LeftButton, {}, QPoint(1, 1));
        settle(50);
        if (state.afterShown)
            state.afterShown(&page);
        // Gives what afterShown changed time to be painted; a settleMs of 200 makes this 250 ms.
        settle(50 + state.settleMs);
        const QString path = QDir(directory).filePath(state.name + ".png");
        if (!page.grab().save(path)) {
            std::fprintf(stderr, "ui-gallery: cannot write %s\n", qPrintable(path));
            return 1;
        }
        ++written;
    }
    // The confirmation dialog is a window of its own.
    motion->setOverride(true);
    QWidget owner;
    owner.resize(640, 360);
    owner.show();
    QPointer<QDialog> dialog = ui::buildConfirmDeleteDialog(&owner, "Remove Acme Traders from Veltrix?");
    dialog->setObjectName("page");
    dialog->show();
    QApplication::setActiveWindow(dialog);
    settle(100);
    const QString path = QDir(directory).filePath("confirm_delete.png");
    if (!dialog->grab().save(path))
        return 1;
    ++written;
    std::printf("ui-gallery: wrote %d screenshots to %s\n", written, qPrintable(directory));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("ui-gallery");
    // Applied before either mode builds a widget, so the shots and the window share one look.
    ui::applyTheme(app);

    QCommandLineParser parser;
    parser.setApplicationDescription("Every shared element of the connector's look, in each of its states.");
    parser.addHelpOption();
    QCommandLineOption screenshots("screenshots", "Write one PNG per state into DIR and exit.", "DIR");
    parser.addOption(screenshots);
    parser.process(app);
    if (parser.isSet(screenshots))
        return writeScreenshots(parser.value(screenshots));

    QWidget window;
    window.setWindowTitle("Veltrix UI gallery");
    auto *layout = new QHBoxLayout(&window);
    auto *list = new QListWidget;
    list->setAccessibleName("States");
    list->setFixedWidth(240);
    auto *stack = new QStackedWidget;
    const auto states = galleryStates();
    // Rows and pages are added in step, so a row number is also the index of its page in the stack
    // and of its state in the vector.
    for (const GalleryState &state : states) {
        list->addItem(state.name);
        auto *page = new QWidget;
        page->setObjectName("page");
        page->setAttribute(Qt::WA_StyledBackground);
        state.build(page);
        stack->addWidget(page);
    }
    list->addItem("confirm_delete (opens the dialog)");
    // An empty page keeps rows and pages in step for the dialog's row, whose number is
    // states.size().
    stack->addWidget(new QWidget);
    QObject::connect(list, &QListWidget::currentRowChanged, stack, [&](int row) {
        // The page is brought to the front before afterShown runs, because a hidden page cannot
        // show focus. Pages are built once, so choosing a row again runs afterShown on the same
        // widgets.
        stack->setCurrentIndex(row);
        if (row == int(states.size())) {
            ui::confirmDelete(&window, "Remove Acme Traders from Veltrix?");
        } else if (row >= 0 && states[std::size_t(row)].afterShown) {
            states[std::size_t(row)].afterShown(stack->currentWidget());
        }
    });
    layout->addWidget(list);
    layout->addWidget(stack, 1);
    window.resize(1200, 900);
    window.show();
    return app.exec();
}
