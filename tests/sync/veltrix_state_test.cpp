/*
 * Pins down when an automatic sync is due and how the state value compares and looks up its
 * companies. The due check gets the settings, the last sync and the current moment as arguments,
 * so the tests pass fixed times and never wait for a clock.
 */
#include "features/tally/sync/veltrix_state.h"

#include <gtest/gtest.h>

using namespace veltrix;

namespace {

QDateTime at(int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2026, 12, day), QTime(hour, minute, second));
}

} // namespace

TEST(SyncSchedule, IntervalModeCountsWholeMinutes)
{
    VeltrixSettings settings;
    const QDateTime now = at(15, 12, 0);
    EXPECT_TRUE(isSyncDue(settings, std::nullopt, now));
    // Default settings give a 15 minute interval: 899 seconds is still too early, 900 seconds is
    // due.
    EXPECT_FALSE(isSyncDue(settings, now.addSecs(-(14 * 60 + 59)), now));
    EXPECT_TRUE(isSyncDue(settings, now.addSecs(-15 * 60), now));
    // Switching autoSync off wins even over "never synced", which was due above.
    settings.autoSync = false;
    EXPECT_FALSE(isSyncDue(settings, std::nullopt, now));
}

TEST(SyncSchedule, DailyMode)
{
    VeltrixSettings settings;
    settings.atTime = true;
    struct Row {
        const char *name;
        const char *time;
        QDateTime now;
        std::optional<QDateTime> last;
        bool due;
    };
    // A time without a colon serves as both hour and minute, so "7" means 07:07. Minutes past 59
    // carry into the hour: "10:75" is 675 minutes after midnight, 11:15.
    const std::vector<Row> rows = {
        {"before the time", "20:00", at(15, 19, 59), std::nullopt, false},
        {"at the time, never synced", "20:00", at(15, 20, 0), std::nullopt, true},
        {"at the time, synced yesterday", "20:00", at(15, 20, 0), at(14, 20, 0), true},
        {"after today's sync", "20:00", at(15, 23, 0), at(15, 20, 0, 30), false},
        {"no colon means hour and minute", "7", at(15, 7, 6), std::nullopt, false},
        {"no colon, reached", "7", at(15, 7, 7), std::nullopt, true},
        {"unreadable hour is 20", "xx:30", at(15, 20, 29), std::nullopt, false},
        {"unreadable hour is 20, reached", "xx:30", at(15, 20, 30), std::nullopt, true},
        {"unreadable minute is 0", "9:yy", at(15, 9, 0), std::nullopt, true},
        {"minutes roll over", "10:75", at(15, 11, 14), std::nullopt, false},
        {"minutes roll over, reached", "10:75", at(15, 11, 15), std::nullopt, true},
    };
    for (const Row &row : rows) {
        settings.time = row.time;
        EXPECT_EQ(isSyncDue(settings, row.last, row.now), row.due) << row.name;
    }
}

TEST(VeltrixStateValue, EveryFieldTakesPartInEquality)
{
    VeltrixState a;
    VeltrixState b = a;
    EXPECT_EQ(a, b);
    b.lastAutoSync = at(15, 12, 0);
    EXPECT_NE(a, b);
    // Start again from an equal pair, so the next inequality comes from progress alone.
    b = a;
    b.progress["g"] = {"Starting", 0.0};
    EXPECT_NE(a, b);
}

TEST(VeltrixStateValue, LinkedFor)
{
    VeltrixState state;
    TallyCompany company;
    company.id = "c1";
    company.guid = "g1";
    state.linked = {company};
    EXPECT_EQ(state.linkedFor("g1")->id, "c1");
    EXPECT_FALSE(state.linkedFor("g2").has_value());
}
