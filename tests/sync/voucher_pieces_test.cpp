/*
 * Pins down how days with changed vouchers are grouped into date ranges small enough for a given
 * budget of vouchers. A table of inputs and exact expected pieces is run through the planner, one
 * row per rule.
 */
#include "features/tally/sync/voucher_pieces.h"

#include <gtest/gtest.h>

using namespace veltrix;

namespace {

struct PlanRow {
    const char *name;
    std::size_t budget;
    std::vector<VoucherDay> days;
    std::vector<VoucherPiece> pieces;
};

} // namespace

// With a budget of 5, the May row adds 3 + 2 and closes, adds 1 + 4 and closes, then keeps 2. The
// ranges cover the days without vouchers too: the first starts on the 1st, the last ends on the
// 31st, and the final flag is true just for the piece that ends its month.
TEST(VoucherPieces, RunsOfDaysWithinTheBudgetTilingEachMonth)
{
    const std::vector<PlanRow> rows = {
        {"no changed voucher", 10, {}, {}},
        {"small months: one piece each, the whole month",
         10,
         {{"2024-04-03", 2}, {"2024-04-20", 3}, {"2024-06-30", 1}},
         {{"2024-04-01", "2024-04-30", 5, true}, {"2024-06-01", "2024-06-30", 1, true}}},
        {"a month filled exactly to the budget stays one piece",
         5,
         {{"2024-02-01", 2}, {"2024-02-29", 3}},
         {{"2024-02-01", "2024-02-29", 5, true}}},
        {"a large month in runs of days, each ending the day before the next starts",
         5,
         {{"2024-05-02", 3}, {"2024-05-03", 2}, {"2024-05-04", 1}, {"2024-05-10", 4}, {"2024-05-20", 2}},
         {{"2024-05-01", "2024-05-03", 5, false}, {"2024-05-04", "2024-05-19", 5, false}, {"2024-05-20", "2024-05-31", 2, true}}},
        {"a single day over the budget is a piece of its own",
         5,
         {{"2024-07-01", 1}, {"2024-07-15", 12}, {"2024-07-16", 1}},
         {{"2024-07-01", "2024-07-14", 1, false}, {"2024-07-15", "2024-07-15", 12, false}, {"2024-07-16", "2024-07-31", 1, true}}},
        {"a huge first day opens its month",
         5,
         {{"2024-08-09", 9}, {"2024-08-10", 1}},
         {{"2024-08-01", "2024-08-09", 9, false}, {"2024-08-10", "2024-08-31", 1, true}}},
        {"a piece never crosses a month's end",
         100,
         {{"2024-12-31", 1}, {"2025-01-01", 1}},
         {{"2024-12-01", "2024-12-31", 1, true}, {"2025-01-01", "2025-01-31", 1, true}}},
        {"unreadable dates and empty days are left out",
         5,
         {{"2024-13-01", 4}, {"2024-09-02", 0}, {"2024-09-03", 1}},
         {{"2024-09-01", "2024-09-30", 1, true}}},
    };
    for (const PlanRow &row : rows) {
        // The trace adds the row's name to a failure, since the compared lists don't tell which
        // case they belong to.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(planVoucherPieces(row.days, row.budget), row.pieces);
    }
}
