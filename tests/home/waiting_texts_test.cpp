/*
 * Checks the texts and buttons for entries waiting to go into Tally: the summary badges that count
 * entries by status, and the title, subtitle and allowed actions of each dialog row. Entries are
 * built by one helper with fixed voucher data, so the rows differ only in status, action or the
 * fields a test changes.
 */
#include "features/tally/ui/waiting_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace veltrix;

namespace {

// Given to waitingSubtitle as its money formatter. Two decimals and no digit grouping keep the
// expected text independent of locale: 1180 becomes "Rs 1180.00".
QString plainMoney(double amount)
{
    return QStringLiteral("Rs ") + QString::number(amount, 'f', 2);
}

// Every entry has a number, a party and a total, so a test that needs one missing has to clear it.
// The action picks the title's first word: create gives "New", alter "Change" and cancel "Cancel".
TallyOutboxRow entry(const std::string &status, const std::string &action = "create")
{
    TallyOutboxRow row;
    row.id = "row-" + status;
    row.action = action;
    row.status = status;
    row.voucher.voucherType = "Sales";
    row.voucher.date = "2025-03-07";
    row.voucher.number = "S-12";
    row.voucher.party = "Ravi & Sons";
    row.total = 1180;
    return row;
}

// Joins the badges with "|" in the order returned, so order, wording and tone are compared in one
// string. A tone other than danger or neutral prints as info.
std::string summary(const std::vector<TallyOutboxRow> &rows)
{
    std::string out;
    for (const StatusBadgeText &badge : waitingSummary(rows))
        out += (out.empty() ? "" : "|") + badge.text.toStdString()
               + (badge.tone == ui::BadgeTone::danger    ? " (danger)"
                  : badge.tone == ui::BadgeTone::neutral ? " (neutral)"
                                                         : " (info)");
    return out;
}

} // namespace

// Each badge counts what its sentence says: only entries still on their way
// into Tally are "waiting", only those Tally refused are "refused".
TEST(Waiting, Summary)
{
    struct Row {
        const char *name;
        std::vector<std::string> statuses;
        const char *summary;
    };
    // Badge order is fixed whatever the order of the entries: waiting, refused, not going in. In
    // the last row pending_approval, queued and sending make 3 waiting, failed makes 1 refused,
    // and rejected with posted_elsewhere makes 2 not going in. A group without entries gets no
    // badge.
    const Row rows[] = {
        {"nothing", {}, ""},
        {"two queued, one refused",
         {"failed", "queued", "queued"},
         "2 entries waiting to go into Tally (info)|1 refused by Tally: see why (danger)"},
        {"one being put in", {"sending"}, "1 entry waiting to go into Tally (info)"},
        {"two refused", {"failed", "failed"}, "2 refused by Tally: see why (danger)"},
        {"rejected is not waiting",
         {"pending_approval", "rejected"},
         "1 entry waiting to go into Tally (info)|1 not going into Tally: see why (neutral)"},
        {"only rejected", {"rejected", "rejected"}, "2 not going into Tally: see why (neutral)"},
        {"every kind",
         {"pending_approval", "queued", "sending", "failed", "rejected", "posted_elsewhere"},
         "3 entries waiting to go into Tally (info)|1 refused by Tally: see why (danger)|2 not going into Tally: see "
         "why (neutral)"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<TallyOutboxRow> entries;
        for (const std::string &status : row.statuses)
            entries.push_back(entry(status));
        EXPECT_EQ(summary(entries), row.summary);
    }
}

TEST(Waiting, DialogRows)
{
    struct Row {
        const char *name;
        TallyOutboxRow row;
        const char *title;
        const char *subtitle;
        bool sendAgain;
        bool discard;
    };
    // An absent number and an empty party must both vanish from the title together with their
    // separator, leaving "New Sales".
    TallyOutboxRow bare = entry("queued");
    bare.voucher.number.reset();
    bare.voucher.party = "";
    TallyOutboxRow failedWithError = entry("failed", "alter");
    failedWithError.error = "Ledger 'Ravi' does not exist";
    // Only a failed entry can be sent again, and only one being sent cannot be discarded. The
    // cancel row keeps its total of 1180, yet the subtitle leaves the amount out. A refusal's
    // reason goes on a second line.
    const Row rows[] = {
        {"new, queued", entry("queued"), "New Sales S-12 · Ravi & Sons",
         "07/03/2025 · Rs 1180.00 · waiting for the Tally PC", false, true},
        {"awaiting approval", entry("pending_approval"), "New Sales S-12 · Ravi & Sons",
         "07/03/2025 · Rs 1180.00 · waiting for approval", false, true},
        {"being sent", entry("sending"), "New Sales S-12 · Ravi & Sons",
         "07/03/2025 · Rs 1180.00 · being put into Tally", false, false},
        {"cancel has no amount", entry("queued", "cancel"), "Cancel Sales S-12 · Ravi & Sons",
         "07/03/2025 · waiting for the Tally PC", false, true},
        {"refused with a reason", failedWithError, "Change Sales S-12 · Ravi & Sons",
         "07/03/2025 · Rs 1180.00 · refused by Tally\nTally: Ledger 'Ravi' does not exist", true, true},
        {"refused without a reason", entry("failed"), "New Sales S-12 · Ravi & Sons",
         "07/03/2025 · Rs 1180.00 · refused by Tally", true, true},
        {"unknown status as it comes", entry("rejected"), "New Sales S-12 · Ravi & Sons",
         "07/03/2025 · Rs 1180.00 · rejected", false, true},
        {"no number, empty party", bare, "New Sales", "07/03/2025 · Rs 1180.00 · waiting for the Tally PC", false, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(waitingTitle(row.row).toStdString(), row.title);
        EXPECT_EQ(waitingSubtitle(row.row, plainMoney).toStdString(), row.subtitle);
        EXPECT_EQ(canSendAgain(row.row), row.sendAgain);
        EXPECT_EQ(canDiscard(row.row), row.discard);
    }
}
