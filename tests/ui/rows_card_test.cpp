// The rows card in an offscreen window: new rows from the caller keep the search
// text, the page and the focus; kept rows keep their widgets.

#include "shared/data_table_view.h"
#include "shared/design/reduce_motion.h"
#include "shared/design/theme.h"
#include "shared/empty_state.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace veltrix::ui {
namespace {

// Rows named "Company <n>" with a button each; `built` counts widgets made.
std::vector<TableRowData> companyRows(int count, int *built = nullptr, int from = 0)
{
    std::vector<TableRowData> rows;
    for (int n = from; n < from + count; ++n) {
        // Padded to four digits, which decides what a search finds: "01" matches 0001, 0010 and
        // 0100, but not 0110's neighbour 0020.
        const QString name = QStringLiteral("Company %1").arg(n, 4, 10, QLatin1Char('0'));
        // The name is both the row's key and its search text, so calling again with the same
        // numbers gives rows the card can match to those it has.
        rows.push_back(TableRowData{name,
                                    [name, built](QWidget *existing) -> QWidget * {
                                        // A kept widget is handed back untouched and not counted,
                                        // so `built` grows only when a row really needs a new one.
                                        if (existing)
                                            return existing;
                                        if (built)
                                            ++*built;
                                        auto *button = new QPushButton(name);
                                        // Lets a test tell from a widget alone which row it
                                        // belongs to.
                                        button->setObjectName(name);
                                        return button;
                                    },
                                    {},
                                    name});
    }
    return rows;
}

class RowsCardTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { applyTheme(*qApp); }
    void SetUp() override
    {
        // The instance is shared by the whole process, so TearDown has to lift the override or it
        // would carry over into later tests.
        ReduceMotion::instance()->setOverride(true);
        auto *layout = new QVBoxLayout(&window);
        card = new RowsCard("Search this list");
        card->setEmptyState(new EmptyState(IconKind::inbox, "No companies yet", "Open a company in Tally."));
        // The layout makes the card a child of the window, which then deletes it; `card` is only a
        // borrowed pointer.
        layout->addWidget(card);
        window.resize(900, 800);
        window.show();
        QApplication::setActiveWindow(&window);
        // A widget has focus only in an active window, so the focus and Tab tests need this. Being
        // fatal in SetUp, a failure keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    void TearDown() override { ReduceMotion::instance()->setOverride(std::nullopt); }

    QString text(const char *name) const { return card->findChild<QLabel *>(name)->text(); }
    // True only if the card and the window are shown as well, which is why SetUp shows the window.
    bool pagerVisible() const { return card->findChild<QWidget *>("tablePager")->isVisible(); }

    QWidget window;
    RowsCard *card = nullptr;
};

TEST_F(RowsCardTest, NoRowsShowsOnlyTheEmptyState)
{
    card->setRows({});
    EXPECT_FALSE(card->searchField()->isVisible());
    EXPECT_FALSE(pagerVisible());
    EXPECT_EQ(card->findChild<EmptyState *>()->title(), "No companies yet");
    EXPECT_TRUE(card->findChild<EmptyState *>()->isVisible());
}

TEST_F(RowsCardTest, PagerAppearsAfterTenRows)
{
    card->setRows(companyRows(10));
    EXPECT_FALSE(pagerVisible());
    card->setRows(companyRows(11));
    ASSERT_TRUE(pagerVisible());
    EXPECT_EQ(text("pagerRange"), "1\u201311 of 11");
    EXPECT_EQ(text("pagerPage"), "Page 1 of 1");
    // Eleven rows bring up the pager but still fit on one page of 25, so there is nowhere to go
    // and all four buttons are off.
    for (const char *button : {"pagerFirst", "pagerPrevious", "pagerNext", "pagerLast"})
        EXPECT_FALSE(card->findChild<QToolButton *>(button)->isEnabled()) << button;
}

TEST_F(RowsCardTest, NewRowsKeepSearchPageAndFocus)
{
    int built = 0;
    card->setRows(companyRows(230, &built));
    // Of 0000 to 0229, "01" is in 0001, 0010 to 0019, 0100 to 0199 and 0201: 1 + 10 + 100 + 1 =
    // 112 rows, or five pages of 25.
    QTest::keyClicks(card->searchField(), "company 01");
    EXPECT_EQ(text("pagerRange"), "1\u201325 of 112 (filtered)");
    QTest::mouseClick(card->findChild<QToolButton *>("pagerNext"), Qt::LeftButton);
    EXPECT_EQ(text("pagerPage"), "Page 2 of 5");
    // The first page ends at Company 0113, so the fourth row of page 2 is Company 0117.
    QWidget *focused = card->rowWidgets().at(3);
    focused->setFocus(Qt::TabFocusReason);
    const int builtBefore = built;

    card->setRows(companyRows(230, &built)); // what every sync republishes
    EXPECT_EQ(card->searchField()->text(), "company 01");
    EXPECT_EQ(text("pagerPage"), "Page 2 of 5");
    // Compares pointers: the very same widget must remain, since an equal new one would have lost
    // the focus.
    EXPECT_EQ(card->rowWidgets().at(3), focused);
    EXPECT_TRUE(focused->hasFocus());
    EXPECT_EQ(built, builtBefore); // nothing rebuilt
    EXPECT_EQ(card->rowWidgetsBuilt(), built);

    // Rows gone so that fewer pages remain: the new last page is drawn.
    QTest::mouseClick(card->findChild<QToolButton *>("pagerLast"), Qt::LeftButton);
    EXPECT_EQ(text("pagerPage"), "Page 5 of 5");
    // Of 0000 to 0129 the search keeps 0001, 0010 to 0019 and 0100 to 0129, which is 41 rows on
    // two pages.
    card->setRows(companyRows(130, &built));
    EXPECT_EQ(card->cubit().state().page, 4); // kept as stored, drawn clamped
    EXPECT_EQ(text("pagerRange"), "26\u201341 of 41 (filtered)");
    EXPECT_EQ(text("pagerPage"), "Page 2 of 2");
    // Previous has to count from the page drawn, not the stored one. From the stored 4 it would go
    // to 3, be clamped to page 2 again and seem to do nothing.
    QTest::mouseClick(card->findChild<QToolButton *>("pagerPrevious"), Qt::LeftButton);
    EXPECT_EQ(text("pagerPage"), "Page 1 of 2");
}

TEST_F(RowsCardTest, RowsThatLeaveThePageComeBackWithTheirWidgetsRedrawnFromNewRows)
{
    // Cells that show a text and take a new one in place.
    int built = 0;
    const auto rows = [&built](const QString &suffix) {
        std::vector<TableRowData> list;
        for (int n = 0; n < 20; ++n) {
            const QString name = QStringLiteral("Company %1").arg(n, 4, 10, QLatin1Char('0'));
            const QString label = name + suffix;
            list.push_back(TableRowData{name,
                                        [label, &built](QWidget *existing) -> QWidget * {
                                            // The cast gives null for a null pointer too, so the
                                            // first call for a row falls into the branch that
                                            // builds a label.
                                            auto *cell = qobject_cast<QLabel *>(existing);
                                            if (!cell) {
                                                ++built;
                                                cell = new QLabel;
                                            }
                                            // Runs for new and kept labels alike, so the text
                                            // shows which set of rows last drew the cell.
                                            cell->setText(label);
                                            return cell;
                                        },
                                        {},
                                        name});
        }
        return list;
    };
    card->setRows(rows(" before"));
    const QWidget *first = card->rowWidgets().at(0);
    EXPECT_EQ(built, 20);

    // Leaves one row on view, so the other 19 are off the page when the new rows arrive.
    QTest::keyClicks(card->searchField(), "company 0019");
    ASSERT_EQ(card->rowWidgets().size(), 1);
    card->setRows(rows(" after")); // a sync republishes while the others are off the page
    card->searchField()->clear();

    ASSERT_EQ(card->rowWidgets().size(), 20);
    EXPECT_EQ(card->rowWidgets().at(0), first);
    EXPECT_EQ(built, 20); // none built again
    // Widgets merely shown again would still end in " before"; the new ending proves that the new
    // rows' functions were run on the old labels.
    for (QWidget *cell : card->rowWidgets())
        EXPECT_TRUE(qobject_cast<QLabel *>(cell)->text().endsWith(" after"))
            << qobject_cast<QLabel *>(cell)->text().toStdString();
}

TEST_F(RowsCardTest, RowsOnViewFollowSearchAndPageSize)
{
    card->setRows(companyRows(60));
    auto *sizes = card->findChild<QComboBox *>("pagerPageSize");
    // Moves off the first page, so that the return to page 1 after the size change can be seen.
    QTest::mouseClick(card->findChild<QToolButton *>("pagerLast"), Qt::LeftButton);
    EXPECT_EQ(text("pagerPage"), "Page 3 of 3");
    EXPECT_EQ(card->rowWidgets().size(), 10);
    sizes->setCurrentIndex(sizes->findData(10));
    // Setting the index from code does not emit activated, which Qt keeps for a choice by the
    // user, so the test emits it itself.
    emit sizes->activated(sizes->currentIndex());
    EXPECT_EQ(text("pagerPage"), "Page 1 of 6");
    EXPECT_EQ(card->rowWidgets().first()->objectName(), "Company 0000");

    card->searchField()->setText("Company 0042");
    EXPECT_EQ(card->rowWidgets().size(), 1);
    EXPECT_TRUE(pagerVisible()); // page size is not 25
    EXPECT_EQ(text("pagerRange"), "1\u20131 of 1 (filtered)");

    card->searchField()->setText("nothing here");
    EXPECT_TRUE(card->rowWidgets().isEmpty());
    // Found by object name because the card also holds the EmptyState for having no rows at all.
    auto *noMatch = card->findChild<EmptyState *>("rowsNoMatch");
    EXPECT_TRUE(noMatch->isVisible());
    EXPECT_EQ(noMatch->title(), "Nothing matches \"nothing here\"");
    EXPECT_EQ(text("pagerRange"), "0\u20130 of 0 (filtered)");
}

TEST_F(RowsCardTest, TabFollowsReadingOrderAfterRowsChange)
{
    // These keys share nothing with the next set, so the second call has to create all its
    // widgets. Without a repaired tab order, they would follow the pager.
    card->setRows(companyRows(3, nullptr, 5));
    card->setRows(companyRows(3, nullptr, 0)); // new rows are created after the pager
    card->searchField()->setFocus(Qt::TabFocusReason);
    QStringList order;
    for (int i = 0; i < 3; ++i) {
        // Each key goes to the widget that has the focus at that moment, so the loop walks the
        // real tab chain.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(order, (QStringList{"Company 0000", "Company 0001", "Company 0002"}));
}

} // namespace
} // namespace veltrix::ui
