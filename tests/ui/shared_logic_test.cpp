// The design system's pure functions: search and order of the rows card, the
// pager's texts, formats, skeleton sizes, entrance timing, validation summary.

#include "shared/design/motion.h"
#include "shared/format.h"
#include "shared/skeleton.h"
#include "shared/table_view_cubit.h"
#include "shared/table_view_state.h"
#include "shared/validation.h"

#include <QDateTime>
#include <QSignalSpy>

#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace veltrix::ui {
namespace {

// Feeds fixed inputs to the display logic and compares the returned texts, numbers and row orders,
// without showing a widget. Small builders make bare rows that hold just search texts or just sort
// values; visibleRows answers with indices, which are turned back into keys so that a failure
// names the rows. The larger tables are parameterized, each case pairing an input with its
// expected result. The cubit test is the one with running state: its calls build on each other and
// their order matters.
std::vector<TableRowData> rowsWithTexts(const QStringList &texts)
{
    std::vector<TableRowData> rows;
    for (const QString &text : texts)
        rows.push_back(TableRowData{text, {}, {}, text});
    return rows;
}

// Keys are the positions in the input, so an expected "2", "0" reads as third value, then first.
// An invalid QVariant gives the row an empty list of sort values, which is how a missing value is
// expressed.
std::vector<TableRowData> rowsWithValues(const QVariantList &values)
{
    std::vector<TableRowData> rows;
    for (int i = 0; i < values.size(); ++i)
        rows.push_back(
            TableRowData{QString::number(i), {}, values[i].isValid() ? QVariantList{values[i]} : QVariantList{}, {}});
    return rows;
}

// The indices point into the caller's rows, which stay in their own order; pass the same vector
// that visibleRows was given.
QStringList keysOf(const std::vector<TableRowData> &rows, const std::vector<int> &indices)
{
    QStringList keys;
    for (int i : indices)
        keys << rows[std::size_t(i)].key;
    return keys;
}

struct SearchCase {
    // Also becomes the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char *name;
    QString query;
    QStringList expected;
};

// gtest finds this through the type's namespace, so it has to stay beside the struct; failures
// then show the case name.
void PrintTo(const SearchCase &c, std::ostream *os)
{
    *os << c.name;
}

class VisibleRowsSearch : public ::testing::TestWithParam<SearchCase> { };

TEST_P(VisibleRowsSearch, KeepsRowsHoldingEveryWord)
{
    const auto rows = rowsWithTexts({"Traders of ACME Ltd", "Acme Ltd", "Globe Traders", "Mangalam Stores"});
    TableViewState state;
    state.query = GetParam().query;
    EXPECT_EQ(keysOf(rows, visibleRows(rows, state)), GetParam().expected);
}

// The query is split at white space and each word is looked for on its own, anywhere in the text.
// Words may share letters: in "ltd lt" both are found in the same "Ltd". A query without words
// keeps every row.
INSTANTIATE_TEST_SUITE_P(
    Table, VisibleRowsSearch,
    ::testing::Values(
        SearchCase{"wordsInAnyOrderWithExtraSpaces", "  acme   traders ", {"Traders of ACME Ltd"}},
        SearchCase{"onlySpacesKeepsAll", "   ", {"Traders of ACME Ltd", "Acme Ltd", "Globe Traders", "Mangalam Stores"}},
        SearchCase{"emptyKeepsAll", "", {"Traders of ACME Ltd", "Acme Ltd", "Globe Traders", "Mangalam Stores"}},
        SearchCase{"caseIgnored", "TRADERS", {"Traders of ACME Ltd", "Globe Traders"}},
        SearchCase{"substringAnywhere", "ang", {"Mangalam Stores"}},
        SearchCase{"overlappingWords", "ltd lt", {"Traders of ACME Ltd", "Acme Ltd"}},
        SearchCase{"tabsAndNewlinesSplit", "acme\tltd\n", {"Traders of ACME Ltd", "Acme Ltd"}},
        SearchCase{"nothingMatches", "zebra", {}}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

TEST(VisibleRowsSort, MissingValuesLastInBothDirectionsAndNumbersByValue)
{
    // Mixes whole numbers and a fraction: by value the order is 9, 10, 100.5, while as texts 9
    // would come last. Rows 1 and 4 have no value.
    const auto rows = rowsWithValues({10, QVariant(), 9, 100.5, QVariant()});
    TableViewState state;
    state.sortColumn = 0;
    EXPECT_EQ(keysOf(rows, visibleRows(rows, state)), (QStringList{"2", "0", "3", "1", "4"}));
    // Turns round only the rows with values; the two without stay last and in the caller's order.
    state.ascending = false;
    EXPECT_EQ(keysOf(rows, visibleRows(rows, state)), (QStringList{"3", "0", "2", "1", "4"}));
}

TEST(VisibleRowsSort, TextsIgnoreCaseDateTimesByTime)
{
    const auto texts = rowsWithValues({"banana", "Apple", "cherry"});
    TableViewState state;
    state.sortColumn = 0;
    EXPECT_EQ(keysOf(texts, visibleRows(texts, state)), (QStringList{"1", "0", "2"}));

    const QDateTime base(QDate(2025, 3, 7), QTime(10, 0));
    // The last value is one minute before base, on the same day, so comparing dates alone would
    // not put it first.
    const auto times = rowsWithValues({base.addDays(1), base, base.addSecs(-60)});
    EXPECT_EQ(keysOf(times, visibleRows(times, state)), (QStringList{"2", "1", "0"}));
}

TEST(VisibleRowsSort, NoSortColumnKeepsCallerOrder)
{
    const auto rows = rowsWithValues({3, 1, 2});
    EXPECT_EQ(keysOf(rows, visibleRows(rows, TableViewState{})), (QStringList{"0", "1", "2"}));
}

struct PagerCase {
    const char *name;
    // Rows left after the search, not the total; `page` counts from 0 while the texts count from
    // 1.
    int visible;
    int page;
    int pageSize;
    QString query;
    bool shown;
    QString range;
    QString pageText;
    bool back;
    bool forward;
};

void PrintTo(const PagerCase &c, std::ostream *os)
{
    *os << c.name;
}

class Pager : public ::testing::TestWithParam<PagerCase> { };

TEST_P(Pager, TextsAndButtons)
{
    const PagerCase &c = GetParam();
    TableViewState state;
    state.page = c.page;
    state.pageSize = c.pageSize;
    state.query = c.query;
    // The page is clamped here once, and the texts and buttons below work from the result, so they
    // cannot disagree about where the pager stands.
    const TablePage page = tablePage(c.visible, state);
    EXPECT_EQ(pagerShown(c.visible, c.pageSize), c.shown);
    EXPECT_EQ(pagerRangeText(page), c.range);
    EXPECT_EQ(pagerPageText(page), c.pageText);
    EXPECT_EQ(pagerCanGoBack(page), c.back);
    EXPECT_EQ(pagerCanGoForward(page), c.forward);
}

// For middlePage, index 3 at 25 a page starts at 3 x 25 + 1 = 76, and 230 rows need 10 pages.
// Index 7 with only 3 pages is drawn as the third. A size other than 25 keeps the pager even with
// no rows, and no rows still count as one page. A query of spaces hides nothing but is still
// labelled as filtered.
INSTANTIATE_TEST_SUITE_P(
    Table, Pager,
    ::testing::Values(
        PagerCase{"tenRowsNoPager", 10, 0, 25, "", false, "1\u201310 of 10", "Page 1 of 1", false, false},
        PagerCase{"elevenRowsOnePage", 11, 0, 25, "", true, "1\u201311 of 11", "Page 1 of 1", false, false},
        PagerCase{"middlePage", 230, 3, 25, "", true, "76\u2013100 of 230", "Page 4 of 10", true, true},
        PagerCase{"lastPagePartial", 230, 9, 25, "", true, "226\u2013230 of 230", "Page 10 of 10", true, false},
        PagerCase{"pageBeyondEndClamped", 30, 7, 10, "", true, "21\u201330 of 30", "Page 3 of 3", true, false},
        PagerCase{"nothingMatchesFiltered", 0, 0, 10, "zz", true, "0\u20130 of 0 (filtered)", "Page 1 of 1", false, false},
        PagerCase{"spacesCountAsFiltered", 12, 0, 25, "  ", true, "1\u201312 of 12 (filtered)", "Page 1 of 1", false, false},
        PagerCase{"oneRowSmallPageStillShown", 1, 0, 10, "a", true, "1\u20131 of 1 (filtered)", "Page 1 of 1", false, false}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

TEST(TableViewCubit, EveryChangeButGoToReturnsToFirstPage)
{
    TableViewCubit cubit(std::nullopt);
    QSignalSpy published(&cubit, &TableViewCubit::changed);
    // Each check first leaves page 0, since a return to the first page could not be seen from
    // there.
    cubit.goTo(3);
    EXPECT_EQ(cubit.state().page, 3);
    cubit.pageSize(10);
    EXPECT_EQ(cubit.state().page, 0);
    EXPECT_EQ(cubit.state().pageSize, 10);
    cubit.goTo(2);
    cubit.search("acme");
    EXPECT_EQ(cubit.state().page, 0);
    cubit.goTo(2);
    cubit.sortBy(1);
    EXPECT_EQ(cubit.state().page, 0);
    EXPECT_EQ(cubit.state().sortColumn, 1);
    cubit.goTo(2);
    cubit.flipDirection();
    EXPECT_EQ(cubit.state().page, 0);
    EXPECT_FALSE(cubit.state().ascending);
    // A negative page is not stored. The upper end is left to tablePage, which knows the number of
    // rows.
    cubit.goTo(-4);
    EXPECT_EQ(cubit.state().page, 0);
    // The state holds "acme" on page 0 at this point, so searching for it again changes nothing.
    // From a later page the reset alone would be a change.
    const int before = int(published.size());
    cubit.search("acme"); // equal state: nothing published
    EXPECT_EQ(published.size(), before);
    cubit.close();
    // Differs from the stored query, so it is the close that keeps it from being published.
    cubit.search("other");
    EXPECT_EQ(published.size(), before);
}

struct MoneyCase {
    double amount;
    const char *text;
};

void PrintTo(const MoneyCase &c, std::ostream *os)
{
    *os << c.text;
}

class FormatMoney : public ::testing::TestWithParam<MoneyCase> { };

TEST_P(FormatMoney, IndianGroupingTwoDecimals)
{
    EXPECT_EQ(formatMoney(GetParam().amount), QString::fromUtf8(GetParam().text));
}

// The last three digits form a group and those before them go in pairs: 1234567.5 gives
// 12,34,567.50. Rounding comes before grouping and sign, so 999.999 gains a group and -0.001 loses
// its minus. The 20-digit case shows 15 significant digits, then zeros. Infinity has no digits to
// show and gives a dash.
INSTANTIATE_TEST_SUITE_P(Table, FormatMoney,
                         ::testing::Values(MoneyCase{0, "₹ 0.00"}, MoneyCase{100000, "₹ 1,00,000.00"},
                                           MoneyCase{1234567.5, "₹ 12,34,567.50"}, MoneyCase{999.999, "₹ 1,000.00"},
                                           MoneyCase{12.345, "₹ 12.35"}, MoneyCase{0.1 + 0.2, "₹ 0.30"},
                                           MoneyCase{-1500.25, "-₹ 1,500.25"}, MoneyCase{-0.001, "₹ 0.00"},
                                           MoneyCase{9999999999999.99, "₹ 99,99,99,99,99,999.99"},
                                           MoneyCase{1e20, "₹ 10,00,00,00,00,00,00,00,00,000.00"},
                                           MoneyCase{12345678901234567890.0, "₹ 1,23,45,67,89,01,23,46,00,000.00"},
                                           MoneyCase{std::numeric_limits<double>::infinity(), "₹ —"}));

TEST(Dates, IsoAndDisplay)
{
    EXPECT_EQ(isoDate(QDate(2025, 3, 7)), "2025-03-07");
    EXPECT_EQ(displayDate("2025-03-07"), "07/03/2025");
    // A time part is dropped, while text that is no date comes back unchanged instead of turning
    // empty.
    EXPECT_EQ(displayDate("2025-03-07T10:15:00"), "07/03/2025");
    EXPECT_EQ(displayDate("not a date"), "not a date");
    EXPECT_EQ(displayDate(""), "");
}

TEST(Skeleton, RowCountFollowsHeight)
{
    // The counts fit one row per full 64 of height, held between 2 and 8: 100 gives 1, raised to
    // 2; 1000 gives 15, cut to 8; 383 gives 5. An unknown height takes the maximum.
    EXPECT_EQ(skeletonRowCount(100), 2);
    EXPECT_EQ(skeletonRowCount(1000), 8);
    EXPECT_EQ(skeletonRowCount(64 * 5 + 63), 5);
    EXPECT_EQ(skeletonRowCount(0), 2);
    EXPECT_EQ(skeletonRowCount(std::nullopt), 8);
    EXPECT_EQ(skeletonBarWidths(0), (std::pair{120, 200}));
    EXPECT_EQ(skeletonBarWidths(5), (std::pair{200, 260}));
}

TEST(FadeSlideIn, StaggerIsCappedAtTenSteps)
{
    // Each step adds 30 ms up to the tenth, so index 25 waits 300 ms like index 10. Its total of
    // 550 leaves 250 ms for the movement itself.
    EXPECT_EQ(fadeSlideDelayMs(0), 0);
    EXPECT_EQ(fadeSlideDelayMs(3), 90);
    EXPECT_EQ(fadeSlideDelayMs(10), 300);
    EXPECT_EQ(fadeSlideDelayMs(25), 300);
    EXPECT_EQ(fadeSlideTotalMs(25), 550);
    // Index 4 waits 4 x 30 = 120 ms, so progress is still 0 at exactly 120 and reaches 1 at 120 +
    // 250 = 370.
    EXPECT_EQ(fadeSlideProgress(4, 120), 0.0); // still waiting
    EXPECT_GT(fadeSlideProgress(4, 200), 0.0);
    EXPECT_EQ(fadeSlideProgress(4, 370), 1.0);
}

TEST(Shimmer, BandSweepsFromOffLeftToOffRight)
{
    // For a width of 200 the band is 100 wide and its left edge runs from -100 to 200. It is
    // wholly outside at both ends, so a repeat starts without a visible jump.
    EXPECT_EQ(Shimmer::bandLine(0.0, 200), (std::pair{-100.0, 0.0}));
    EXPECT_EQ(Shimmer::bandLine(0.5, 200), (std::pair{50.0, 150.0}));
    EXPECT_EQ(Shimmer::bandLine(1.0, 200), (std::pair{200.0, 300.0}));
}

TEST(ValidationSummary, CountAndFirstThree)
{
    // A single message stands alone, without a count. With more, the count covers all of them but
    // only three are listed, and the ellipsis appears only when some are left out.
    EXPECT_EQ(validationSummary({"Enter your e-mail address."}), "Enter your e-mail address.");
    EXPECT_EQ(validationSummary({"a", "b", "c"}), "3 fields need attention: a \u00B7 b \u00B7 c");
    EXPECT_EQ(validationSummary({"a", "b", "c", "d"}), "4 fields need attention: a \u00B7 b \u00B7 c \u00B7 \u2026");
}

} // namespace
} // namespace veltrix::ui
