/*
 * Checks the functions that turn the sync state into what a company's row shows: the rows and
 * their order, status texts, badges, menu entries, progress and the age of the last sync.
 * companyRows joins the companies open in Tally with the linked ones, and the status and menu
 * functions then take one such row together with the state, which they search by GUID for
 * exclusions and errors. The helpers build companies and flatten results into one string, so a
 * table cell can hold a whole expected list with its order and flags.
 */
#include "features/tally/ui/company_rows.h"
#include "features/tally/ui/synced_ago.h"

#include "features/tally/sync/veltrix_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace veltrix;

namespace {

// The formatter handed to the functions under test. QString::number ignores the system locale and
// groups no digits, so 1500 gives "Rs 1500.00" on every machine and -250.5 gives "Rs -250.50".
QString plainMoney(double amount)
{
    return QStringLiteral("Rs ") + QString::number(amount, 'f', 2);
}

TallyCompanyInfo openCompany(const std::string &guid, const std::string &name)
{
    TallyCompanyInfo info;
    info.name = name;
    info.guid = guid;
    info.dataPath = "C:\\Tally\\Data\\" + guid;
    return info;
}

// The id differs from the GUID, "id-a" against "a", so a lookup by the wrong one finds nothing.
// Sync time, voucher count and mirror report are left for the tests that need them.
TallyCompany linkedCompany(const std::string &guid, const std::string &name)
{
    TallyCompany company;
    company.id = "id-" + guid;
    company.guid = guid;
    company.name = name;
    return company;
}

// Writes + for a company open in Tally, - for one that is not, and L for a linked one: "Alpha+L"
// is open and linked, "Zeta-L" only linked.
std::string names(const std::vector<CompanyRow> &rows)
{
    std::string out;
    for (const CompanyRow &row : rows)
        out += (out.empty() ? "" : ",") + row.name + (row.open ? "+" : "-") + (row.linked ? "L" : "");
    return out;
}

// Joins the texts alone; tone and tooltip are compared separately where they matter.
std::string badges(const CompanyStatus &status)
{
    std::string out;
    for (const StatusBadgeText &badge : status.badges)
        out += (out.empty() ? "" : "|") + badge.text.toStdString();
    return out;
}

// A disabled entry is marked " (off)", which tells it apart from an entry that is left out.
std::string menu(const std::vector<CompanyMenuEntry> &entries)
{
    std::string out;
    for (const CompanyMenuEntry &entry : entries)
        out += (out.empty() ? "" : "|") + entry.label.toStdString() + (entry.enabled ? "" : " (off)");
    return out;
}

} // namespace

TEST(CompanyRows, OpenCompaniesFirstThenLinkedOnes)
{
    VeltrixState state;
    // Neither list is in alphabetical order, so the expected string shows that each keeps its own
    // order. Alpha is in both but gets one row, in its place among the open companies.
    state.tallyCompanies = {openCompany("b", "Beta"), openCompany("a", "Alpha")};
    state.linked = {linkedCompany("z", "Zeta"), linkedCompany("a", "Alpha Ltd"), linkedCompany("c", "Gamma")};
    const auto rows = companyRows(state);
    EXPECT_EQ(names(rows), "Beta+,Alpha+L,Zeta-L,Gamma-L");
    EXPECT_EQ(rows[1].linked->name, "Alpha Ltd"); // the row keeps Tally's name, joined by GUID
    EXPECT_EQ(rows[0].dataPath.value_or(""), "C:\\Tally\\Data\\b");
    EXPECT_TRUE(companyRows(VeltrixState{}).empty());
}

TEST(CompanyRows, LeadingLetterIsTheFirstGraphemeUpperCased)
{
    struct Row {
        QString name;
        QString expected;
    };
    // The accent in the fourth row stays a separate code point after upper-casing: the result is E
    // followed by U+0301, not the single É of the row above it.
    for (const Row &row : {
             Row{QString(), QStringLiteral("?")},
             Row{QStringLiteral("acme"), QStringLiteral("A")},
             Row{QStringLiteral("éclair"), QStringLiteral("É")},
             Row{QStringLiteral("e\u0301clair"), QStringLiteral("E\u0301")}, // e + combining acute: one character
             Row{QStringLiteral("\U0001F600 Smiles"), QStringLiteral("\U0001F600")}, // not half a surrogate pair
             Row{QStringLiteral("क्षत्रिय"), QStringLiteral("क्ष")}, // a conjunct stays whole,
             Row{QStringLiteral("1st Traders"), QStringLiteral("1")},
         }) {
        EXPECT_EQ(leadingLetter(row.name), row.expected) << row.name.toStdString();
    }
}

TEST(CompanyRows, SyncedAgo)
{
    const QDateTime now(QDate(2025, 3, 8), QTime(14, 30, 0));
    struct Row {
        QDateTime time;
        QDateTime now;
        const char *expected;
    };
    // The rows sit on either side of each change of wording. Parts of a unit are dropped, so 119
    // seconds is 1 minute and 14 and a half hours is 14. Under an hour the minutes win even across
    // midnight: 23:50 seen at 00:10 is "20 minutes ago". From an hour on the calendar day decides:
    // seen at 01:10 the same time is only 80 minutes old, yet reads "yesterday at 23:50".
    for (const Row &row : {
             Row{now.addSecs(-59), now, "just now"},
             Row{now.addSecs(30), now, "just now"}, // a clock set back
             Row{now.addSecs(-60), now, "1 minute ago"},
             Row{now.addSecs(-119), now, "1 minute ago"},
             Row{now.addSecs(-59 * 60 - 59), now, "59 minutes ago"},
             Row{now.addSecs(-60 * 60), now, "1 hour ago"},
             Row{now.addSecs(-14 * 3600 - 30 * 60), now, "14 hours ago"}, // 00:00 today
             Row{QDateTime(QDate(2025, 3, 7), QTime(23, 50)), QDateTime(QDate(2025, 3, 8), QTime(0, 10)), "20 minutes ago"},
             Row{QDateTime(QDate(2025, 3, 7), QTime(23, 50)), QDateTime(QDate(2025, 3, 8), QTime(1, 10)), "yesterday at 23:50"},
             Row{QDateTime(QDate(2025, 3, 7), QTime(0, 0)), now, "yesterday at 00:00"},
             Row{QDateTime(QDate(2025, 3, 6), QTime(23, 59, 59)), now, "06/03/2025"},
             Row{QDateTime(QDate(2025, 3, 5), QTime(9, 0)), now, "05/03/2025"},
             Row{QDateTime(QDate(2024, 12, 31), QTime(9, 0)), QDateTime(QDate(2025, 1, 1), QTime(9, 0)), "yesterday at 09:00"},
         }) {
        EXPECT_EQ(syncedAgo(row.time, row.now).toStdString(), row.expected)
            << row.time.toString().toStdString() << " seen at " << row.now.toString().toStdString();
    }
}

TEST(CompanyRows, AgoTimerWakesWhenTheWordsChange)
{
    const QDateTime synced(QDate(2025, 3, 8), QTime(14, 0, 0));
    // The wait runs to the next whole minute of age: 10 seconds in, 50 remain. On the exact minute
    // it is a full minute and not zero, and one millisecond short of a minute it is 1. A sync time
    // 10 seconds ahead of the clock gives 60 seconds, not the 70 until the first minute has
    // passed.
    EXPECT_EQ(msecsUntilAgoChanges(synced, synced.addSecs(10)), 50'000);
    EXPECT_EQ(msecsUntilAgoChanges(synced, synced.addSecs(60)), 60'000);
    EXPECT_EQ(msecsUntilAgoChanges(synced, synced.addMSecs(5 * 60'000 + 59'999)), 1);
    EXPECT_EQ(msecsUntilAgoChanges(synced, synced.addSecs(-10)), 60'000);
}

TEST(CompanyRows, StatusLines)
{
    const QDateTime now(QDate(2025, 3, 8), QTime(14, 30));
    TallyCompany synced = linkedCompany("a", "Alpha");
    synced.lastSyncAt = now.addSecs(-120);
    synced.voucherCount = 20000;

    struct Row {
        const char *name;
        CompanyRow row;
        // Exclusions and errors are both looked up by company GUID, which is "a" in every row of
        // this table.
        std::vector<std::string> excluded;
        std::map<std::string, std::string> errors;
        const char *syncText;
        bool greenLine;
        const char *badges;
        const char *error;
    };
    // Has a successful sync as well as a recorded error, to show that the error does not take away
    // the "Synced" text or the synced flag.
    TallyCompany failedBefore = synced;
    failedBefore.lastSyncError = "The service did not answer.";
    // Two orders of precedence are fixed here. Switching a company off replaces the "Not open in
    // Tally" badge instead of adding a second one. An error in the state beats the one stored with
    // the company, but only for the same GUID: with an entry for "b" alone, the row for "a" falls
    // back to its stored error.
    const Row rows[] = {
        {"open, never linked", {"Alpha", "a", {}, true, std::nullopt}, {}, {}, "Not synced yet", false, "", ""},
        {"open and synced", {"Alpha", "a", {}, true, synced}, {}, {}, "Synced 2 minutes ago · 20000 vouchers", true, "", ""},
        {"linked, not open", {"Alpha", "a", {}, false, synced}, {}, {}, "Synced 2 minutes ago · 20000 vouchers", true, "Not open in Tally", ""},
        {"linked, not open, switched off",
         {"Alpha", "a", {}, false, synced},
         {"a"},
         {},
         "Synced 2 minutes ago · 20000 vouchers",
         true,
         "Sync off on this PC",
         ""},
        {"open, switched off", {"Alpha", "a", {}, true, std::nullopt}, {"a"}, {}, "Not synced yet", false, "Sync off on this PC", ""},
        {"error of this run wins",
         {"Alpha", "a", {}, true, failedBefore},
         {},
         {{"a", "Tally stopped answering."}},
         "Synced 2 minutes ago · 20000 vouchers",
         true,
         "",
         "Last sync failed: Tally stopped answering."},
        {"error the service recorded",
         {"Alpha", "a", {}, true, failedBefore},
         {},
         {{"b", "Other."}},
         "Synced 2 minutes ago · 20000 vouchers",
         true,
         "",
         "Last sync failed: The service did not answer."},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        VeltrixState state;
        state.settings.excluded = row.excluded;
        state.errors = row.errors;
        const CompanyStatus status = companyStatus(row.row, state, now, plainMoney);
        EXPECT_EQ(status.syncText.toStdString(), row.syncText);
        EXPECT_EQ(status.synced, row.greenLine);
        EXPECT_EQ(badges(status), row.badges);
        // value_or makes a missing error equal to the empty string in the table.
        EXPECT_EQ(status.error.value_or(QString()).toStdString(), row.error);
        // None of these companies has a mirror report, so there must be no line for one.
        EXPECT_FALSE(status.mirrorLine);
    }
}

// A sync that went through while the outbox could not be fetched: the row says
// synced, and the outbox has a line of its own, which goes with its entry.
TEST(CompanyRows, AnOutboxThatCouldNotBeFetchedHasItsOwnLine)
{
    const QDateTime now(QDate(2025, 3, 8), QTime(14, 30));
    TallyCompany synced = linkedCompany("a", "Alpha");
    synced.lastSyncAt = now;
    synced.voucherCount = 12;
    const CompanyRow row{"Alpha", "a", {}, true, synced};
    VeltrixState state;
    // The entry for "b" must not reach the row for "a".
    state.outboxErrors = {{"a", "The service did not answer."}, {"b", "Other."}};

    CompanyStatus status = companyStatus(row, state, now, plainMoney);
    EXPECT_EQ(status.syncText.toStdString(), "Synced just now · 12 vouchers");
    // The streamed text is evaluated only when the expectation fails, which is when there is an
    // error to dereference.
    EXPECT_FALSE(status.error) << status.error->toStdString();
    EXPECT_EQ(status.outboxError.value_or(QString()).toStdString(),
              "Vouchers waiting in the service could not be fetched: The service did not answer.");

    // The status is computed afresh from the state, so the line is gone on the next call once the
    // entry is.
    state.outboxErrors.erase("a");
    status = companyStatus(row, state, now, plainMoney);
    EXPECT_FALSE(status.outboxError);
}

TEST(CompanyRows, MirrorReportBadgeLineAndTooltip)
{
    TallyMirrorReport report;
    report.parties = 12;
    report.items = 40;
    report.invoices = 300;
    report.payments = 25;
    report.expenses = 3;
    EXPECT_EQ(mirrorLine(report).toStdString(), "12 parties · 40 items · 300 invoices · 25 payments · 3 expenses");
    EXPECT_EQ(mirrorBadge(report, plainMoney),
              (StatusBadgeText{QStringLiteral("Balances match Tally"), ui::BadgeTone::success, {}}));

    // Journals are given first but contras are expected first, so the line's order is not the
    // order written here.
    report.skipped = {{"journals", 4}, {"contras", 2}};
    EXPECT_EQ(mirrorLine(report).toStdString(),
              "12 parties · 40 items · 300 invoices · 25 payments · 3 expenses · not shown: 2 contras, 4 journals");

    // The amounts are the app's balance and then Tally's, as the tooltip below shows. One mismatch
    // also tests the singular, "1 party differs".
    report.mismatches = {{"Ravi & Sons", 1500, -250.5}};
    StatusBadgeText one = mirrorBadge(report, plainMoney);
    EXPECT_EQ(one.text.toStdString(), "1 party differs from Tally");
    EXPECT_EQ(one.tone, ui::BadgeTone::warning);
    EXPECT_EQ(one.tooltip.toStdString(), "Ravi & Sons: app Rs 1500.00, Tally Rs -250.50");

    report.mismatches.clear();
    // Twelve is more than the tooltip lists: it stops after ten lines, while the badge text still
    // counts all twelve. The split would also show a trailing newline, as an eleventh, empty line.
    for (int i = 1; i <= 12; ++i)
        report.mismatches.push_back({"Party " + std::to_string(i), double(i), 0});
    const StatusBadgeText twelve = mirrorBadge(report, plainMoney);
    EXPECT_EQ(twelve.text.toStdString(), "12 parties differ from Tally");
    const QStringList lines = twelve.tooltip.split(u'\n');
    ASSERT_EQ(lines.size(), 10);
    EXPECT_EQ(lines.first().toStdString(), "Party 1: app Rs 1.00, Tally Rs 0.00");
    EXPECT_EQ(lines.last().toStdString(), "Party 10: app Rs 10.00, Tally Rs 0.00");

    // On a row the badge stands after the sync badges, the line under them.
    VeltrixState state;
    TallyCompany linked = linkedCompany("a", "Alpha");
    linked.mirrorReport = report;
    // The company has no sync time and only the badges and the mirror line are checked, so the
    // real clock does no harm here. The row is not open, which puts a sync badge in front of the
    // mirror badge.
    const CompanyStatus status = companyStatus({"Alpha", "a", {}, false, linked}, state, QDateTime::currentDateTime(),
                                               plainMoney);
    EXPECT_EQ(badges(status), "Not open in Tally|12 parties differ from Tally");
    EXPECT_EQ(status.mirrorLine, mirrorLine(report));
}

TEST(CompanyRows, ProgressLine)
{
    struct Row {
        std::optional<double> fraction;
        const char *percent;
    };
    // Halves round up: 12.5 becomes 13 and 37.5 becomes 38. Both are needed, since rounding to the
    // even neighbour would also give 38 but would turn 12.5 into 12. Without a fraction the
    // percent text is empty, which keeps unknown progress apart from 0%.
    for (const Row &row : {Row{0.0, "0%"}, Row{0.424, "42%"}, Row{0.125, "13%"}, Row{0.375, "38%"}, Row{1.0, "100%"},
                           Row{std::nullopt, ""}}) {
        const ProgressLineText line = progressLine({"Vouchers", row.fraction});
        EXPECT_EQ(line.percent.toStdString(), row.percent);
        EXPECT_EQ(line.message.toStdString(), "Vouchers…");
        // The fraction is passed on unrounded, and stays absent when there was none.
        EXPECT_EQ(line.fraction, row.fraction);
    }
}

TEST(CompanyRows, MenuEntriesPerRowKind)
{
    const TallyCompany linked = linkedCompany("a", "Alpha");
    struct Row {
        const char *name;
        CompanyRow row;
        bool excluded;
        bool syncing;
        const char *entries;
    };
    // Three conditions shape the menu. "Sync now" needs a company that is open and not switched
    // off, and during a sync it is disabled rather than removed. Switching off swaps "Stop syncing
    // on this PC" for "Start syncing again". "Stop showing it from Tally" depends only on the
    // link, so it stays for a company that is closed or switched off.
    const Row rows[] = {
        {"open, never linked", {"Alpha", "a", {}, true, std::nullopt}, false, false, "Sync now|Stop syncing on this PC"},
        {"open and linked", {"Alpha", "a", {}, true, linked}, false, false, "Sync now|Stop syncing on this PC|Stop showing it from Tally"},
        {"open and linked while syncing",
         {"Alpha", "a", {}, true, linked},
         false,
         true,
         "Sync now (off)|Stop syncing on this PC|Stop showing it from Tally"},
        {"linked, not open", {"Alpha", "a", {}, false, linked}, false, false, "Stop syncing on this PC|Stop showing it from Tally"},
        {"linked, switched off", {"Alpha", "a", {}, true, linked}, true, false, "Start syncing again|Stop showing it from Tally"},
        {"unlinked, still open", {"Alpha", "a", {}, true, std::nullopt}, true, false, "Start syncing again"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        VeltrixState state;
        // Uses the GUID that all the rows share; otherwise the list stays empty and nothing counts
        // as switched off.
        if (row.excluded)
            state.settings.excluded = {"a"};
        state.syncing = row.syncing;
        EXPECT_EQ(menu(companyMenu(row.row, state)), row.entries);
    }
    EXPECT_EQ(removeConfirmationTitle(linked).toStdString(), "Stop showing Alpha from Tally?");
}
