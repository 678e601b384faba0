/*
 * Pins down how VeltrixSettings is stored as JSON, described as a schedule sentence, and updated
 * when one item's syncing is switched on or off. Most storage checks write with toJson, dump to
 * text, parse it again and compare the fromJson result with the original, so equality has to hold
 * across a real save and load. Each test builds its own settings from the defaults, so the tests
 * share no state and can run in any order.
 */
#include "features/tally/sync/veltrix_settings.h"

#include <gtest/gtest.h>

using namespace veltrix;
using nlohmann::json;

TEST(VeltrixSettings, JsonKeysInOrder)
{
    VeltrixSettings settings;
    settings.excluded = {"g-2", "g-1"};
    // Compares the whole text, so adding, renaming or reordering a key that is written by default
    // breaks this test. The unset openAtSignIn and the false paused leave no key, and excluded
    // keeps its given order, not a sorted one.
    EXPECT_EQ(settings.toJson().dump(), R"({"host":"localhost","port":9000,"auto":true,"atTime":false,"intervalMinutes":15,)"
                                        R"("time":"20:00","excluded":["g-2","g-1"]})");
    EXPECT_EQ(VeltrixSettings::fromJson(json::parse(settings.toJson().dump())), settings);
}

TEST(VeltrixSettings, ReadingTakesDefaultsAndFailsWholeOnAWrongType)
{
    // A fractional number still counts as a number and is truncated: 9001.7 becomes 9001, not
    // 9002.
    const VeltrixSettings fromPort = VeltrixSettings::fromJson(json::parse(R"({"port":9001.7})"));
    VeltrixSettings expected;
    expected.port = 9001;
    EXPECT_EQ(fromPort, expected);
    // A null value keeps the default, and an unknown key is ignored.
    EXPECT_EQ(VeltrixSettings::fromJson(json::parse(R"({"host":null,"other":1})")), VeltrixSettings());

    for (const char *bad : {R"({"port":"9001"})", R"({"auto":1})", R"({"excluded":["a",2]})", R"({"excluded":"a"})",
                            R"({"time":2000})", R"({"openAtSignIn":"yes"})", R"([1])"}) {
        // One bad element, such as the 2 in ["a",2], rejects the whole read, as does a root that
        // is not an object.
        EXPECT_THROW(VeltrixSettings::fromJson(json::parse(bad)), json::type_error) << bad;
    }
}

TEST(VeltrixSettings, OpenAtSignInIsKeptOnceChosen)
{
    // Settings saved before the choice existed read as "not chosen yet".
    EXPECT_EQ(VeltrixSettings::fromJson(json::parse(R"({"host":"tally-pc","port":9000})")).openAtSignIn, std::nullopt);
    for (const bool on : {true, false}) {
        VeltrixSettings settings;
        settings.openAtSignIn = on;
        const std::string text = settings.toJson().dump();
        // With paused false, openAtSignIn comes last, right after excluded. An explicit false is
        // written too, which keeps it distinct from not chosen.
        EXPECT_TRUE(text.ends_with(std::string(R"("excluded":[],"openAtSignIn":)") + (on ? "true}" : "false}"))) << text;
        EXPECT_EQ(VeltrixSettings::fromJson(json::parse(text)), settings);
    }
}

TEST(VeltrixSettings, ScheduleText)
{
    struct Row {
        bool autoSync;
        bool atTime;
        std::int64_t interval;
        const char *expected;
    };
    for (const Row &row : std::initializer_list<Row>{
             {true, false, 1, "Syncs every minute"},
             {true, false, 2, "Syncs every 2 minutes"},
             {true, false, 15, "Syncs every 15 minutes"},
             {true, true, 15, "Syncs every day at 20:00"},
             {false, true, 1, "Syncs only when you press Sync"},
         }) {
        VeltrixSettings settings;
        settings.autoSync = row.autoSync;
        settings.atTime = row.atTime;
        settings.intervalMinutes = row.interval;
        EXPECT_EQ(settings.scheduleText(), row.expected);
    }
}

TEST(VeltrixSettings, WithSyncingKeepsAnOrderedSet)
{
    VeltrixSettings settings;
    // Excluding "a" again moves it to the end without duplicating it: [a], [a,b], then [b,a].
    settings = settings.withSyncing("a", false).withSyncing("b", false).withSyncing("a", false);
    EXPECT_EQ(settings.excluded, (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(settings.withSyncing("b", true).excluded, std::vector<std::string>{"a"});
}

TEST(VeltrixSettings, PausedIsAnOptionalKey)
{
    struct Row {
        const char *name;
        const char *stored;
        bool paused;
    };
    for (const Row &row : std::initializer_list<Row>{
             {"older file, no key", R"({"host":"tally-pc","port":9000})", false},
             {"null", R"({"paused":null})", false},
             {"paused", R"({"paused":true})", true},
             {"resumed", R"({"paused":false})", false},
         }) {
        EXPECT_EQ(VeltrixSettings::fromJson(json::parse(row.stored)).paused, row.paused) << row.name;
    }
    EXPECT_THROW(VeltrixSettings::fromJson(json::parse(R"({"paused":"yes"})")), json::type_error);

    VeltrixSettings settings;
    EXPECT_FALSE(settings.toJson().contains("paused")) << "not paused writes what older programs wrote";
    settings.paused = true;
    // back() is the last key written, so this also fixes paused at the end of the object.
    EXPECT_EQ(settings.toJson().back(), true);
    EXPECT_EQ(VeltrixSettings::fromJson(json::parse(settings.toJson().dump())), settings);
}
