/*
 * Checks what the Tally home screen says for a given VeltrixState: the six setup steps, which
 * buttons are enabled, the schedule sentence, the paused texts and who may connect at all. Most
 * tests fill a state by hand, pass it to setupGuideView or one of the smaller functions, and
 * compare the result with a table row. The helpers turn companies, tones and step states into
 * short strings, so that one row can spell out a whole guide. Steps are indexed from zero in
 * view.steps but numbered from one in the texts and in currentStep.
 */
#include "features/tally/ui/home_account.h"
#include "features/tally/ui/setup_guide_steps.h"
#include "features/tally/ui/tray_status.h"

#include "data/models/app_user.h"
#include "features/tally/sync/veltrix_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace veltrix;

namespace {

// Name and guid come from the same argument here and in syncedCompany, so openCompany("a") and
// syncedCompany("a", false) describe one and the same company. The synced counts below rely on
// that match.
TallyCompanyInfo openCompany(const std::string &guid)
{
    TallyCompanyInfo info;
    info.name = "Company " + guid;
    info.guid = guid;
    return info;
}

// The last sync time is what makes a linked company count as synced; tests that need one linked
// but never synced reset it afterwards. With mirrored set the company also carries a firm id,
// which step 6 needs before it is done.
TallyCompany syncedCompany(const std::string &guid, bool mirrored)
{
    TallyCompany company;
    company.id = "id-" + guid;
    company.guid = guid;
    company.name = "Company " + guid;
    company.lastSyncAt = QDateTime(QDate(2025, 3, 7), QTime(10, 0));
    if (mirrored)
        company.mirrorFirmId = "firm-" + guid;
    return company;
}

// "d" done, "c" current, "t" todo, one letter per step.
std::string stateLetters(const SetupGuideView &view)
{
    std::string letters;
    for (const GuideStep &step : view.steps)
        letters += step.state == StepState::done ? 'd' : step.state == StepState::current ? 'c' : 't';
    return letters;
}

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new tone. A value outside the enum falls through to the empty string, which matches no expected
// tone.
std::string toneOf(const GuideStep &step)
{
    switch (step.tone()) {
    case ui::BadgeTone::success:
        return "success";
    case ui::BadgeTone::danger:
        return "danger";
    case ui::BadgeTone::warning:
        return "warning";
    case ui::BadgeTone::info:
        return "info";
    case ui::BadgeTone::neutral:
        return "neutral";
    }
    return {};
}

std::string statusOf(const GuideStep &step)
{
    return step.status ? step.status->toStdString() : "<none>";
}

} // namespace

// Each row starts from a default state and changes only what it names. In the expected letters the
// first step that is not done is the current one, even when later steps are done: "ddcdtt" has
// step 3 current and step 4 done.
TEST(SetupGuide, StepsFollowTheState)
{
    struct Row {
        const char *name;
        std::function<void(VeltrixState &)> arrange;
        const char *states;
        int current; // 0: none
        const char *step3;
        const char *tone3;
        const char *step4;
        const char *tone4;
        bool canSync;
    };
    const Row rows[] =
        {
            {"not checked yet", [](VeltrixState &) {}, "ddcttt", 3, "<none>", "neutral", "<none>", "neutral", false},
            {"checking", [](VeltrixState &s) { s.connection = TallyConnection::checking; }, "ddcttt", 3,
             "Checking for connection…", "neutral", "<none>", "neutral", false},
            {"tally not answering, nothing synced", [](VeltrixState &s) { s.connection = TallyConnection::notRunning; },
             "ddcttt", 3, "Tally is not answering on localhost:9000", "danger", "<none>", "neutral", false},
            {"connected, no company open",
             [](VeltrixState &s) {
        // The version text carries the product name itself and takes the place of the plain
        // "TallyPrime" shown when no version is known. Connected with no open company turns step 4
        // to danger and keeps syncing disabled.
        s.connection = TallyConnection::connected;
        s.version = "TallyPrime 5.1";
             },
             "dddcdt", 4, "Tally connected · TallyPrime 5.1 · localhost:9000", "success", "No company is open in Tally",
             "danger", false},
            {"connected without a version, one open",
             [](VeltrixState &s) {
        // Leaving the version empty checks the fallback name. The address shown is the default
        // localhost:9000, because the row does not touch the settings.
        s.connection = TallyConnection::connected;
        s.tallyCompanies = {openCompany("a")};
             },
             "dddcdt", 4, "Tally connected · TallyPrime · localhost:9000", "success", "1 open in Tally · 0 synced",
             "neutral", true},
              {"syncing",
               [](VeltrixState &s) {
        // A running sync replaces the open and synced counts with "Syncing…" and disables the sync
        // button, although Tally is connected and a company is open.
        s.connection = TallyConnection::connected;
        s.tallyCompanies = {openCompany("a")};
        s.syncing = true;
               },
               "dddcdt", 4, "Tally connected · TallyPrime · localhost:9000", "success", "Syncing…", "neutral", false},
        {"synced earlier, tally stopped",
         [](VeltrixState &s) {
        s.connection = TallyConnection::notRunning;
        s.linked = {syncedCompany("a", false)};
         },
         "ddcdtt", 3, "Tally is not answering on localhost:9000", "danger", "<none>", "success", false},
        {"linked but never synced does not count",
         [](VeltrixState &s) {
        s.connection = TallyConnection::connected;
        s.tallyCompanies = {openCompany("a")};
        TallyCompany linked = syncedCompany("a", true);
        linked.lastSyncAt.reset();
        s.linked = {linked};
         },
         "dddcdt", 4, "Tally connected · TallyPrime · localhost:9000", "success", "1 open in Tally · 0 synced",
         "neutral", true},
        {"everything done",
         [](VeltrixState &s) {
        s.connection = TallyConnection::connected;
        // Host and port differ from the defaults to show that step 3 prints the configured
        // address, here tally-pc:9001.
        s.settings.host = "tally-pc";
        s.settings.port = 9001;
        s.tallyCompanies = {openCompany("a"), openCompany("b")};
        // Company "c" is synced but not open, so step 4 reads "2 open in Tally · 1 synced": a and
        // b are open, and of those only a is synced.
        s.linked = {syncedCompany("a", true), syncedCompany("c", false)};
         },
         "dddddd", 0, "Tally connected · TallyPrime · tally-pc:9001", "success", "2 open in Tally · 1 synced",
         "success", true},
        {"automatic sync off",
         [](VeltrixState &s) {
        s.connection = TallyConnection::connected;
        // Switching automatic sync off reopens step 5 alone. Step 6 stays done, which gives
        // "ddddcd", and syncing by hand stays possible.
        s.settings.autoSync = false;
        s.tallyCompanies = {openCompany("a")};
        s.linked = {syncedCompany("a", true)};
         },
         "ddddcd", 5, "Tally connected · TallyPrime · localhost:9000", "success", "1 open in Tally · 1 synced",
         "success", true},
        };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        VeltrixState state;
        row.arrange(state);
        const SetupGuideView view = setupGuideView(state, QStringLiteral("owner@example.com"));
        EXPECT_EQ(stateLetters(view), row.states);
        // Zero is free to mean "no current step" because steps are numbered from one.
        EXPECT_EQ(view.currentStep.value_or(0), row.current);
        // Index 2 is step 3, the connection, and index 3 below is step 4, the companies.
        EXPECT_EQ(statusOf(view.steps[2]), row.step3);
        EXPECT_EQ(toneOf(view.steps[2]), row.tone3);
        EXPECT_EQ(statusOf(view.steps[3]), row.step4);
        EXPECT_EQ(toneOf(view.steps[3]), row.tone4);
        EXPECT_EQ(view.canSyncNow, row.canSync);
    }
}

// Step 4 counts, of the companies open in Tally, how many are open and how
// many of those are synced: linked companies that are not open count for neither.
TEST(SetupGuide, CompaniesStepCountsOpenCompaniesOnly)
{
    struct Row {
        const char *name;
        std::vector<std::string> open;
        std::vector<std::string> synced; // linked, with a last sync
        std::vector<std::string> linkedOnly; // linked, never synced
        const char *status;
    };
    // The synced number is the overlap of both lists. With a and b open and b, c and d synced,
    // only b is in both, hence "2 open in Tally · 1 synced".
    const Row rows[] = {
        {"one open, not linked", {"a"}, {}, {}, "1 open in Tally · 0 synced"},
        {"one open and synced", {"a"}, {"a"}, {}, "1 open in Tally · 1 synced"},
        {"two open, thirty synced but closed", {"a", "b"}, {"c", "d", "e"}, {}, "2 open in Tally · 0 synced"},
        {"two open, one of them synced, others closed", {"a", "b"}, {"b", "c", "d"}, {}, "2 open in Tally · 1 synced"},
        {"linked but never synced", {"a", "b"}, {"b"}, {"a"}, "2 open in Tally · 1 synced"},
        {"every open one synced", {"a", "b", "c"}, {"a", "b", "c"}, {}, "3 open in Tally · 3 synced"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        VeltrixState state;
        state.connection = TallyConnection::connected;
        for (const std::string &guid : row.open)
            state.tallyCompanies.push_back(openCompany(guid));
        for (const std::string &guid : row.synced)
            state.linked.push_back(syncedCompany(guid, false));
        for (const std::string &guid : row.linkedOnly) {
            // Built as a synced company and then stripped of its sync time, so that the missing
            // time is the only difference from the rows' synced companies.
            TallyCompany linked = syncedCompany(guid, false);
            linked.lastSyncAt.reset();
            state.linked.push_back(linked);
        }
        const SetupGuideView view = setupGuideView(state, QStringLiteral("owner@example.com"));
        EXPECT_EQ(statusOf(view.steps[3]), row.status);
        // Done as soon as any company was synced, open or not.
        EXPECT_EQ(view.steps[3].state == StepState::done, !row.synced.empty());
    }
}

// The first half pins the texts that a default state gives, including the default interval of 15
// minutes. The second half runs scheduleStatus alone over the schedule settings.
TEST(SetupGuide, FixedStepsAndSchedule)
{
    VeltrixState state;
    const SetupGuideView view = setupGuideView(state, QStringLiteral("owner@example.com"));
    EXPECT_EQ(statusOf(view.steps[0]), "Installed: this is the Veltrix");
    EXPECT_EQ(toneOf(view.steps[0]), "success");
    EXPECT_EQ(statusOf(view.steps[1]), "Signed in as owner@example.com");
    EXPECT_EQ(statusOf(view.steps[4]), "Syncs every 15 minutes while the connector is open");
    EXPECT_EQ(statusOf(view.steps[5]), "<none>");
    EXPECT_TRUE(view.steps[5].isLast());
    EXPECT_FALSE(view.steps[4].isLast());
    // An empty address is inserted as it is, so the sentence ends in a space instead of being
    // dropped.
    EXPECT_EQ(statusOf(setupGuideView(state, QString()).steps[1]), "Signed in as ");

    struct Row {
        bool autoSync;
        bool atTime;
        std::int64_t interval;
        const char *time;
        const char *expected;
    };
    // The rows show the order of precedence. Automatic sync off wins over everything, as the last
    // row has atTime set too; then a daily time wins over the interval. An interval of 1 drops the
    // number and reads "every minute".
    for (const Row &row : {
             Row{true, false, 1, "20:00", "Syncs every minute while the connector is open"},
             Row{true, false, 90, "20:00", "Syncs every 90 minutes while the connector is open"},
             Row{true, true, 15, "06:30", "Syncs every day at 06:30 while the connector is open"},
             Row{false, true, 15, "06:30", "Syncs only when you press Sync while the connector is open"},
         }) {
        VeltrixSettings settings;
        settings.autoSync = row.autoSync;
        settings.atTime = row.atTime;
        settings.intervalMinutes = row.interval;
        settings.time = row.time;
        EXPECT_EQ(scheduleStatus(settings).toStdString(), row.expected);
    }
}

TEST(SetupGuide, StepCirclesSayWhichStep)
{
    EXPECT_EQ(stepCircleName(1, StepState::done).toStdString(), "Step 1, done");
    EXPECT_EQ(stepCircleName(3, StepState::current).toStdString(), "Step 3, current");
    EXPECT_EQ(stepCircleName(4, StepState::todo).toStdString(), "Step 4, to do");
}

// Checking is refused while a check or a sync is already running. Syncing needs a connection, an
// open company and no sync in progress, so the connected row without a company can check but not
// sync.
TEST(SetupGuide, ButtonsEnablement)
{
    struct Row {
        TallyConnection connection;
        bool syncing;
        bool companyOpen;
        bool canCheck;
        bool canSync;
    };
    for (const Row &row : {
             Row{TallyConnection::unknown, false, false, true, false},
             Row{TallyConnection::checking, false, true, false, false},
             Row{TallyConnection::connected, false, true, true, true},
             Row{TallyConnection::connected, false, false, true, false},
             Row{TallyConnection::connected, true, true, false, false},
             Row{TallyConnection::notRunning, false, false, true, false},
         }) {
        VeltrixState state;
        state.connection = row.connection;
        state.syncing = row.syncing;
        if (row.companyOpen)
            state.tallyCompanies = {openCompany("a")};
        SCOPED_TRACE(static_cast<int>(row.connection));
        EXPECT_EQ(canCheckConnection(state), row.canCheck);
        EXPECT_EQ(canSyncNow(state), row.canSync);
    }
}

// The flag passes from the state to the view unchanged, and a default state has it off. The empty
// braces stand for an empty account address, which this test does not look at.
TEST(SetupGuide, ElsewhereNoticeFollowsTheLock)
{
    VeltrixState state;
    EXPECT_FALSE(setupGuideView(state, {}).elsewhere);
    state.elsewhere = true;
    EXPECT_TRUE(setupGuideView(state, {}).elsewhere);
}

// An AppUser whose role is left at its default may connect. A salesman and the master admin are
// refused under the same title but with different help texts.
TEST(HomeAccess, WhoMayConnectTally)
{
    AppUser owner;
    owner.firmName = "Sharma Traders";
    EXPECT_TRUE(homeAccess(owner).allowed);

    // Copied from the owner so that the role is the only difference and the firm's name is there
    // for the help sentence to quote.
    AppUser salesman = owner;
    salesman.role = "salesman";
    const HomeAccess forSalesman = homeAccess(salesman);
    EXPECT_FALSE(forSalesman.allowed);
    EXPECT_EQ(forSalesman.title.toStdString(), "This account cannot connect Tally");
    EXPECT_EQ(forSalesman.help.toStdString(), "Salesmen do not see the books. Sign in as the owner, an admin or an "
                                              "accountant of Sharma Traders.");

    AppUser master;
    master.master = true;
    const HomeAccess forMaster = homeAccess(master);
    EXPECT_FALSE(forMaster.allowed);
    EXPECT_EQ(forMaster.title.toStdString(), "This account cannot connect Tally");
    EXPECT_TRUE(forMaster.help.startsWith(QStringLiteral("The master admin account")));
}

// Pausing changes what the sync button means: it is enabled even with the connection unknown or
// Tally not answering, which canSyncNow refuses when not paused. A sync still finishing keeps it
// disabled and keeps "Syncing…" in the tray.
TEST(SetupGuide, PausedTexts)
{
    struct Row {
        const char *name;
        TallyConnection connection;
        bool syncing;
        bool canSync; // "Sync now" offers to resume
        const char *trayStatus; // after "Veltrix <version> · "
        const char *action;
    };
    for (const Row &row : {
             Row{"after a restart, unchecked", TallyConnection::unknown, false, true, "Paused", "Resume syncing"},
             Row{"Tally not answering", TallyConnection::notRunning, false, true, "Paused", "Resume syncing"},
             Row{"the last company finishing", TallyConnection::connected, true, false, "Syncing…", "Resume syncing"},
         }) {
        SCOPED_TRACE(row.name);
        VeltrixState state;
        state.settings.paused = true;
        state.connection = row.connection;
        state.syncing = row.syncing;
        const SetupGuideView view = setupGuideView(state, {});
        EXPECT_TRUE(view.paused);
        EXPECT_EQ(view.canSyncNow, row.canSync);
        EXPECT_EQ(canSyncNow(state), row.canSync);
        // Comparing only the end leaves the program version out of the expectation, and the
        // leading separator makes sure that the whole status is matched rather than the tail of a
        // longer one.
        EXPECT_TRUE(trayStatus(state).tooltip.endsWith(QStringLiteral(" · ") + QString::fromUtf8(row.trayStatus)));
        EXPECT_EQ(pauseActionText(view.paused).toStdString(), row.action);
    }
    VeltrixState running;
    EXPECT_FALSE(setupGuideView(running, {}).paused);
    EXPECT_EQ(pauseActionText(false).toStdString(), "Pause syncing");
    // Paused is set first and elsewhere added on top, so the second check shows that the newer
    // flag does not displace the first.
    running.settings.paused = true;
    EXPECT_EQ(trayStatus(running).kind, TrayKind::paused);
    running.elsewhere = true;
    EXPECT_EQ(trayStatus(running).kind, TrayKind::paused) << "this connector's own choice comes first";
}
