/*
 * Tests four steps behind the settings form: checking the typed text, turning it into settings,
 * merging in changes made elsewhere, and reading the stored daily time. Most cases are table rows
 * that run through one shared assertion, with the row's name or input added to a failure. The
 * first two tables start from the same draft settings, whose values differ from the typed ones, so
 * a result shows whether it came from the form or the draft.
 */
#include "features/tally/ui/settings_form.h"

#include <gtest/gtest.h>

#include <string>

using namespace veltrix;

namespace {

// Joins the host, port and interval messages in that fixed order, writing "ok" for a field without
// one. A bad port alone gives "ok|A port from 1 to 65535|ok", so one string also proves the other
// two fields passed.
std::string errors(const SettingsFormErrors &e)
{
    std::string out;
    for (const auto &message : {e.host, e.port, e.interval})
        out += (out.empty() ? "" : "|") + (message ? message->toStdString() : std::string("ok"));
    return out;
}

VeltrixSettings draft(bool autoSync, bool atTime)
{
    VeltrixSettings settings;
    settings.autoSync = autoSync;
    settings.atTime = atTime;
    // No row types 30, so a saved interval of 30 can only have come from the draft.
    settings.intervalMinutes = 30;
    settings.excluded = {"g-1"};
    return settings;
}

} // namespace

TEST(SettingsForm, Validation)
{
    struct Row {
        const char *name;
        SettingsFormText form;
        bool autoSync;
        bool atTime;
        const char *errors;
    };
    // Port and interval are tested on both sides of their limits. The 23-digit port does not fit
    // in 64 bits and must be refused, not wrapped into range. The interval counts only when
    // autoSync is on and atTime is off.
    const Row rows[] = {
        {"defaults", {"localhost", "9000", "15"}, true, false, "ok|ok|ok"},
        {"leading zero port", {"localhost", "09000", "15"}, true, false, "ok|ok|ok"},
        {"port 0", {"localhost", "0", "15"}, true, false, "ok|A port from 1 to 65535|ok"},
        {"port 65536", {"localhost", "65536", "15"}, true, false, "ok|A port from 1 to 65535|ok"},
        {"port 65535", {"localhost", "65535", "1440"}, true, false, "ok|ok|ok"},
        {"empty port", {"localhost", "", "15"}, true, false, "ok|A port from 1 to 65535|ok"},
        {"huge port", {"localhost", "99999999999999999999999", "15"}, true, false, "ok|A port from 1 to 65535|ok"},
        {"blank host", {"   ", "9000", "15"}, true, false, "Enter the PC name or localhost|ok|ok"},
        {"interval 0", {"pc", "9000", "0"}, true, false, "ok|ok|1–1440"},
        {"interval 1441", {"pc", "9000", "1441"}, true, false, "ok|ok|1–1440"},
        {"empty interval", {"pc", "9000", ""}, true, false, "ok|ok|1–1440"},
        {"daily: interval not checked", {"pc", "9000", ""}, true, true, "ok|ok|ok"},
        {"off: interval not checked", {"pc", "9000", "0"}, false, false, "ok|ok|ok"},
        {"all wrong", {"", "70000", "0"}, true, false, "Enter the PC name or localhost|A port from 1 to 65535|1–1440"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(errors(validateSettingsForm(row.form, draft(row.autoSync, row.atTime))), row.errors);
    }
}

TEST(SettingsForm, SavedSettings)
{
    struct Row {
        const char *name;
        SettingsFormText form;
        bool autoSync;
        bool atTime;
        const char *host;
        std::int64_t port;
        std::int64_t interval;
    };
    // An interval that is no number leaves the draft's 30, while "0" is stored as 0 even though
    // validation refuses it for interval syncing: these rows use modes in which the interval is
    // not checked.
    const Row rows[] = {
        {"trimmed host, leading zero", {"  tally-pc \t", "09000", "20"}, true, false, "tally-pc", 9000, 20},
        {"daily, empty interval keeps the draft's", {"pc", "9001", ""}, true, true, "pc", 9001, 30},
        {"daily, 0 is taken as typed", {"pc", "9001", "0"}, true, true, "pc", 9001, 0},
        {"off, any whole number replaces", {"pc", "9001", "0"}, false, false, "pc", 9001, 0},
        {"off, no number keeps the draft's", {"pc", "9001", ""}, false, false, "pc", 9001, 30},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const VeltrixSettings base = draft(row.autoSync, row.atTime);
        const VeltrixSettings saved = settingsFromForm(row.form, base);
        EXPECT_EQ(saved.host, row.host);
        EXPECT_EQ(saved.port, row.port);
        EXPECT_EQ(saved.intervalMinutes, row.interval);
        EXPECT_EQ(saved.autoSync, base.autoSync);
        EXPECT_EQ(saved.atTime, base.atTime);
        EXPECT_EQ(saved.time, base.time);
        EXPECT_EQ(saved.excluded, base.excluded);
    }
}

TEST(SettingsForm, PauseAndSwitchesChangedWhileOpenAreKept)
{
    VeltrixSettings edited = draft(true, false);
    edited.host = "tally-pc";
    edited.openAtSignIn = false;
    VeltrixSettings current = draft(true, false);
    // The draft leaves paused alone and excludes "g-1", so a paused result with "guid-b" must come
    // from current, while host and openAtSignIn must come from edited.
    current.paused = true; // paused from the tray while the dialog was open
    current.excluded = {"guid-b"};

    const VeltrixSettings saved = withCurrentOutsideEdits(edited, current);
    EXPECT_TRUE(saved.paused);
    EXPECT_EQ(saved.excluded, current.excluded);
    EXPECT_EQ(saved.host, "tally-pc");
    // An empty optional does not equal one holding false, so this also fails if the choice is
    // lost.
    EXPECT_EQ(saved.openAtSignIn, std::optional<bool>(false));
}

TEST(SettingsForm, DailyTime)
{
    struct Row {
        const char *stored;
        const char *opensAt;
    };
    // An unreadable hour falls back to 20 and an unreadable minute to 0, but a lone "7" serves as
    // both. Values too large wrap around midnight: 23:75 is 1455 minutes, less 1440 leaves 15,
    // hence 00:15.
    for (const Row &row :
         {Row{"20:00", "20:00"}, Row{"07:05", "07:05"}, Row{"7", "07:07"}, Row{"ab:cd", "20:00"}, Row{"9:xx", "09:00"},
          Row{"xx:30", "20:30"}, Row{"", "20:00"}, Row{"25:00", "01:00"}, Row{"23:75", "00:15"}}) {
        EXPECT_EQ(dailyTimeText(dailyTime(row.stored)), row.opensAt) << row.stored;
    }
    EXPECT_EQ(dailyTimeText(QTime(7, 5)), "07:05");
}
