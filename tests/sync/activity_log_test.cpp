/*
 * Checks that ActivityLog keeps a bounded number of events, drops the oldest beyond that and
 * returns the rest newest first. Both tests add events numbered from 1 and use the number as the
 * text, so the texts alone show which events survived and in what order.
 */
#include "features/tally/sync/activity_log.h"

#include <gtest/gtest.h>

using namespace veltrix;

namespace {

ActivityEvent event(int n)
{
    // The time rises with the number: event(1234) is at 09:20:34.
    return {QDateTime(QDate(2025, 3, 8), QTime(9, 0)).addSecs(n), ActivityKind::syncStarted, std::to_string(n)};
}

std::vector<std::string> texts(const std::vector<ActivityEvent> &events)
{
    std::vector<std::string> out;
    for (const ActivityEvent &e : events)
        out.push_back(e.text);
    return out;
}

} // namespace

TEST(ActivityLog, KeepsTheNewestFirstUpToItsCapacity)
{
    struct Row {
        const char *name;
        std::size_t capacity;
        int added;
        std::size_t limit;
        std::vector<std::string> expected;
    };
    for (const Row &row : std::initializer_list<Row>{
             {"empty", 3, 0, SIZE_MAX, {}},
             {"not full", 3, 2, SIZE_MAX, {"2", "1"}},
             {"exactly full", 3, 3, SIZE_MAX, {"3", "2", "1"}},
             {"wrapped: the oldest go", 3, 7, SIZE_MAX, {"7", "6", "5"}},
             {"limited", 3, 7, 2, {"7", "6"}},
             {"limit above the size", 3, 1, 100, {"1"}},
         }) {
        // Each row gets a fresh log. With capacity 3 and 7 added, 5, 6 and 7 remain; a limit of 2
        // then leaves out 5, the oldest. SIZE_MAX stands for no limit.
        ActivityLog log(row.capacity);
        for (int i = 1; i <= row.added; ++i)
            log.add(event(i));
        EXPECT_EQ(texts(log.newestFirst(row.limit)), row.expected) << row.name;
    }
}

TEST(ActivityLog, TheConnectorsLogHoldsFiveHundred)
{
    ActivityLog log;
    for (int i = 1; i <= 1234; ++i)
        log.add(event(i));
    EXPECT_EQ(log.size(), 500u);
    const std::vector<ActivityEvent> events = log.newestFirst();
    // Stops the test here on a mismatch, since front() and back() of an empty vector are
    // undefined. The oldest kept is 1234 - 500 + 1 = 735.
    ASSERT_EQ(events.size(), 500u);
    EXPECT_EQ(events.front().text, "1234");
    EXPECT_EQ(events.back().text, "735");
    EXPECT_GT(events.front().at, events.back().at);
}
