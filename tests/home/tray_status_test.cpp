/*
 * Checks the tray icon's kind and tooltip for a given VeltrixState, and when a failed sync is
 * worth a notice. trayStatus is asked afresh for each state, while FailureStreaks remembers
 * earlier updates, so the order of its calls is part of what is tested.
 */
#include "features/tally/ui/tray_status.h"

#include "features/tally/sync/veltrix_state.h"

#include <veltrix_version.h>

#include <gtest/gtest.h>

using namespace veltrix;

namespace {

VeltrixState connectedWithOne()
{
    VeltrixState state;
    state.connection = TallyConnection::connected;
    TallyCompanyInfo info;
    info.name = "Alpha";
    info.guid = "a";
    state.tallyCompanies = {info};
    return state;
}

// The tooltip's words after the program's name and version.
QString tip(const char *status)
{
    // The status goes through fromUtf8 because the expected texts contain "·" and "…", which are
    // not ASCII.
    return QStringLiteral("Veltrix ") + QLatin1String(kVersion) + QStringLiteral(" · ") + QString::fromUtf8(status);
}

} // namespace

// Conditions pile up on one state to show which wins: Tally not answering hides the failed sync,
// and elsewhere hides both.
TEST(TrayStatus, KindAndTooltip)
{
    VeltrixState state = connectedWithOne();
    EXPECT_EQ(trayStatus(state), (TrayStatus{TrayKind::idle, tip("Tally connected · Syncs every 15 minutes")}));

    state.syncing = true;
    // Progress is keyed by the company's guid, while the tooltip shows its name and the fraction
    // as a percentage: "a" at 0.5 reads "Syncing Alpha (50%)…".
    state.progress = {{"a", {"Vouchers", 0.5}}};
    EXPECT_EQ(trayStatus(state), (TrayStatus{TrayKind::syncing, tip("Syncing Alpha (50%)…")}));

    state = connectedWithOne();
    state.errors = {{"a", "Tally stopped answering."}};
    EXPECT_EQ(trayStatus(state), (TrayStatus{TrayKind::syncFailed, tip("Last sync failed: Alpha")}));

    state.connection = TallyConnection::notRunning;
    EXPECT_EQ(trayStatus(state).kind, TrayKind::tallyNotAnswering);
    EXPECT_EQ(trayStatus(state).tooltip, tip("Tally is not answering on localhost:9000"));

    state.elsewhere = true;
    EXPECT_EQ(trayStatus(state).kind, TrayKind::elsewhere);

    // With nothing known yet the tooltip stops after the version, without a trailing separator.
    EXPECT_EQ(trayStatus(VeltrixState()).tooltip, QStringLiteral("Veltrix ") + QLatin1String(kVersion));
}

TEST(TrayStatus, OneNoticePerStreakOfFailures)
{
    FailureStreaks streaks;
    VeltrixState state = connectedWithOne();
    // A state without errors starts no streak.
    EXPECT_FALSE(streaks.update(state));

    // The first failure raises a notice.
    state.errors = {{"a", "Tally stopped answering."}};
    const auto first = streaks.update(state);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->message.toStdString(), "Alpha: Tally stopped answering.");

    // The next sync starts (the error is dropped while it runs) and fails again: no new notice.
    for (int tick = 0; tick < 3; ++tick) {
        VeltrixState running = connectedWithOne();
        running.syncing = true;
        running.progress = {{"a", {"Starting", 0.0}}};
        EXPECT_FALSE(streaks.update(running));
        EXPECT_FALSE(streaks.update(state));
    }

    // A sync that goes through ends the streak; the next failure is news again.
    VeltrixState running = connectedWithOne();
    running.syncing = true;
    running.progress = {{"a", {"Starting", 0.0}}};
    EXPECT_FALSE(streaks.update(running));
    // Connected, no longer syncing and without an error is what counts as success. The running
    // state just before it does not end the streak by itself.
    EXPECT_FALSE(streaks.update(connectedWithOne()));
    EXPECT_TRUE(streaks.update(state));
}
