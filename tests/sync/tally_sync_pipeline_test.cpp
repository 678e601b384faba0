// The company sync against the stand-in TallyPrime and the stand-in service on
// loopback: what reaches the service, what is read again, and what a failure at
// each step leaves behind.

#include "sync/sync_harness.h"

#include "core/api_exception.h"
#include "features/tally/gateway/tally_exception.h"
#include "features/tally/gateway/tally_parse_memory.h"
#include "features/tally/sync/failure_message.h"
#include "features/tally/sync/tally_sync.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <regex>

using namespace veltrix;
using namespace veltrix::synctest;

namespace {

// Every pipeline built here reads this fixed clock, so the period a sync covers ends on the same
// day in each run. kToday has to name the same day, because the expected stock items and stock
// values are worked out up to it.
const QDateTime kNow = at("2025-03-20 10:00");
const std::string kToday = "2025-03-20";

// What one sync returned, with each progress report in the order it arrived, so a test can check
// the sequence and not just the end.
struct SyncRun {
    TallyCompany company;
    std::vector<TallySyncProgress> progress;
};

// Books of five months from April 2024: small enough to sync in a blink, with
// every kind of voucher the generator makes.
tsim::CompanyPlan smallPlan(int index)
{
    tsim::CompanyPlan plan;
    plan.seed = 101;
    plan.index = index;
    plan.name = "Pipeline Books " + std::to_string(index);
    plan.vouchers = 240;
    // April to August 2024. Tests that add vouchers in January or February 2025 therefore have
    // those months to themselves, and the dates still lie before kNow.
    plan.months = 5;
    plan.booksFrom = 20240401;
    plan.heads = tsim::GstHeadsMode::Mixed;
    return plan;
}

class SyncPipeline : public StandInsTest {
protected:
    // A new company in the books, different from every other test's.
    std::string newCompany(tsim::CompanyPlan plan)
    {
        // The index of the caller's plan is overwritten, so smallPlan(0) can be passed by every
        // test. The number also goes into the name, as in "Pipeline Books 0 #3", which keeps
        // lookups by name from finding another test's company.
        plan.index = s_next++;
        plan.name += " #" + std::to_string(plan.index);
        return addCompany(*tally, plan);
    }

    SyncRun sync(const std::string &name, bool force = false, std::uint16_t port = 0,
                 TallyClientOptions options = quickTally())
    {
        const std::uint16_t via = port ? port : tally->port();
        const TallyCompanyInfo info = openCompany(via, name);
        const auto client = tallyClient(via, options);
        // The batch size of 200 is what the upload counts in the tests below are worked out from.
        TallySync pipeline(*client, session->repository, 200, [] { return kNow; });
        SyncRun run;
        // The callback refers to the local run, which works because runTask finishes the sync
        // before this function returns.
        const ProgressCallback onProgress = [&run](const TallySyncProgress &p) { run.progress.push_back(p); };
        run.company = runTask(pipeline.sync(info, force, onProgress, std::string("TallyPrime 7.0")));
        return run;
    }

    // The company synced once, with the recordings cleared.
    std::string syncedCompany(tsim::CompanyPlan plan = smallPlan(0))
    {
        const std::string name = newCompany(plan);
        sync(name);
        // Without these two resets the calls and requests of the first sync would be mixed into
        // what the test's own sync is checked for.
        session->repository.clear();
        tally->resetRequestCounts();
        return name;
    }

    // Runs fn on the named company inside modify() and passes its result out. Tests return GUIDs,
    // counts and dates by value this way. The company has to be open, since the result of
    // openCompany is dereferenced.
    template <typename Fn>
    decltype(auto) books(const std::string &name, Fn &&fn)
    {
        return tally->modify([&](tsim::Books &b) { return fn(*b.openCompany(name)); });
    }

    // The service holds exactly the books' vouchers (and, when asked, masters).
    void expectServiceHoldsBooks(const std::string &name, const std::string &companyId, bool masters = true)
    {
        // The service's rows are keyed by GUID or by name before the comparison, so their order
        // does not matter. A mismatch is returned as text, and a failing test prints which entry
        // differs.
        const OrderedJson held = service->vouchers(companyId);
        tally->read([&](const tsim::Books &b) {
            const tsim::Company &c = *b.openCompany(name);
            EXPECT_EQ(firstDifference(expectedVouchers(c), keyed(held.at("vouchers"), "guid")), "");
            if (!masters)
                return;
            const OrderedJson m = service->masters(companyId);
            // Stock depends on the period, so the expected figures use the same range as the sync:
            // from the first day of the books to the fixed today.
            const std::string from = tsim::isoDate(c.booksFrom);
            EXPECT_EQ(firstDifference(expectedLedgers(c), keyed(m.at("ledgers"), "name")), "");
            EXPECT_EQ(firstDifference(expectedStockItems(c, from, kToday), keyed(m.at("stockItems"), "name")), "");
            EXPECT_EQ(firstDifference(expectedStockValues(c, from, TallySync::stockValueDates(from, kToday)),
                                      m.at("stockValues")),
                      "");
        });
    }

    // Static because the test framework builds a new fixture object for every test; an ordinary
    // member would start at 0 again and give out the same index twice. The fixtures derived from
    // this one share the counter.
    static inline int s_next = 0;
};

// Returns a slot in c.vouchers, not a position in the date order. Counting starts at zero, and the
// function throws when fewer than n + 1 vouchers match.
std::uint32_t nthVoucher(const tsim::Company &c, const std::function<bool(const tsim::Voucher &)> &wanted, int n = 0)
{
    for (std::uint32_t slot : c.byDate()) {
        // The count goes down only for a match, because && skips the decrement otherwise. With n =
        // 2 the first two matches lower it to 1 and 0, and the third is returned.
        if (wanted(c.vouchers[slot]) && n-- == 0)
            return slot;
    }
    throw std::runtime_error("no such voucher in the books");
}

// The lines must not be empty because a test takes the ledger of the first line. Without stock,
// touching or deleting such a voucher leaves the stock figures alone.
bool plainVoucher(const tsim::Voucher &v)
{
    return !v.invoice && !v.cancelled && v.stock.empty() && !v.lines.empty();
}

} // namespace

TEST_F(SyncPipeline, FirstSyncCopiesTheCompanyCompletely)
{
    tsim::CompanyPlan plan;
    plan.seed = 7;
    plan.name = "Complete Copy Traders";
    plan.vouchers = 1500;
    // Fifteen months from November 2023 end in January 2025, before kNow, so the whole of the
    // books lies inside the period synced.
    plan.months = 15;
    plan.booksFrom = 20231101;
    plan.heads = tsim::GstHeadsMode::Mixed;
    const std::string name = newCompany(plan);
    // Read before the sync, so the counters returned by it can be compared with those TallyPrime
    // showed when it began.
    const TallyCompanyInfo info = openCompany(tally->port(), name);

    const SyncRun run = sync(name);
    // The memory its answers were parsed in is not kept after it.
    EXPECT_EQ(tally_xml::parseMemoryUse().heldBytes, 0U);
    EXPECT_EQ(tally_xml::parseMemoryUse().keptTextBytes, 0U);

    const auto [liveVouchers, lastVoucherAlterId, ledgers, items] = tally->read([&](const tsim::Books &b) {
        const tsim::Company &c = *b.openCompany(name);
        // The highest AlterID is taken from the vouchers themselves, because syncedAlterId is
        // checked separately from the company's own counter altVchId.
        std::int64_t highest = 0;
        for (std::uint32_t slot : c.byDate())
            highest = std::max(highest, c.vouchers[slot].ids.alterId);
        // The counts are cast so that they have the signed type of the company's fields and the
        // comparisons below do not mix signed and unsigned numbers.
        return std::tuple(static_cast<std::int64_t>(c.liveVoucherCount()), highest,
                          static_cast<std::int64_t>(expectedLedgers(c).size()), static_cast<std::int64_t>(c.items.size()));
    });
    EXPECT_EQ(run.company.guid, info.guid);
    EXPECT_EQ(run.company.altMstId, info.altMstId);
    EXPECT_EQ(run.company.altVchId, info.altVchId);
    EXPECT_EQ(run.company.syncedAlterId, lastVoucherAlterId);
    EXPECT_EQ(run.company.voucherCount, liveVouchers);
    EXPECT_EQ(run.company.ledgerCount, ledgers);
    EXPECT_EQ(run.company.stockItemCount, items);
    EXPECT_TRUE(run.company.lastSyncAt.has_value());
    expectServiceHoldsBooks(name, run.company.id);

    // One upload of masters, vouchers in batches of at most 200, nothing pruned.
    const auto &calls = session->repository.calls;
    // An assertion that ends the test, because the lines after it index the first two calls and
    // the last one.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front().op, "link");
    EXPECT_EQ(calls[1].op, "putMasters");
    EXPECT_EQ(calls.back().op, "syncDone");
    std::size_t uploaded = 0;
    // The first two calls are link and putMasters and the last is syncDone, so everything between
    // has to be an upload. A prune in a first sync would fail here.
    for (std::size_t i = 2; i + 1 < calls.size(); ++i) {
        EXPECT_EQ(calls[i].op, "postVouchers");
        EXPECT_LE(calls[i].size, 200u);
        uploaded += calls[i].size;
    }
    EXPECT_EQ(static_cast<std::int64_t>(uploaded), liveVouchers);
    // Each call to the service has ended before the next begins; two overlapping calls would raise
    // this to 2.
    EXPECT_EQ(session->repository.maxInFlight, 1);

    ASSERT_FALSE(run.progress.empty());
    EXPECT_EQ(run.progress.front(), (TallySyncProgress{"Linking company", 0.0}));
    EXPECT_EQ(run.progress.back(), (TallySyncProgress{"Synced", 1.0}));
    // Progress may stand still but not go back. The fraction is dereferenced, so every report of
    // this sync has to carry one.
    for (std::size_t i = 1; i < run.progress.size(); ++i)
        EXPECT_LE(*run.progress[i - 1].fraction, *run.progress[i].fraction) << run.progress[i].message;
}

TEST_F(SyncPipeline, AnUnchangedCompanyIsSkippedAfterLinking)
{
    const std::string name = syncedCompany();

    // Not forced, since a forced sync uploads the masters even of a company that is up to date.
    const SyncRun run = sync(name);

    EXPECT_EQ(run.progress, (std::vector<TallySyncProgress>{{"Linking company", 0.0}, {"Up to date", 1.0}}));
    EXPECT_EQ(session->repository.ops(), std::vector<std::string>{"link"});
    // Only the companies probe that found the company; nothing of the books was read.
    EXPECT_EQ(tally->requestCounts(), (std::map<std::string, std::int64_t>{{"KivCompanies", 1}}));
}

TEST_F(SyncPipeline, AChangedVoucherIsReadAgainByItsMonthOnly)
{
    const std::string name = syncedCompany();
    // The mark the service held before the change. The month's request has to ask for vouchers
    // above exactly this AlterID, so it is read before the books are touched.
    const auto synced = serviceCompany(*service, openCompany(tally->port(), name).guid).at("syncedAlterId").get<std::int64_t>();
    const auto [guid, month] = books(name, [](tsim::Company &c) {
        const std::uint32_t slot = nthVoucher(c, plainVoucher, 30);
        c.touchVoucher(slot);
        // A master change goes up with the same sync.
        tsim::Ledger ledger = c.ledgers[c.vouchers[slot].lines.front().ledger];
        ledger.email = "accounts@changed.test";
        c.alterLedger(c.vouchers[slot].lines.front().ledger, ledger);
        // Dates are numbers of the form yyyymmdd, so dividing by 100 leaves the year and month:
        // 20240617 becomes 202406.
        return std::pair(c.voucherGuid(c.vouchers[slot]), c.vouchers[slot].date / 100);
    });
    // Put in place after the first sync, so the requests it records are those of the second one
    // alone.
    TallyTap tap(tally->port());

    const SyncRun run = sync(name, false, tap.port());

    std::vector<std::string> monthReads;
    for (const std::string &request : tap.requests()) {
        // KivVoucherIds and KivVoucherTypes do not contain this text, so only the exports of whole
        // vouchers are counted.
        if (request.find("KivVouchers") != std::string::npos)
            monthReads.push_back(request);
    }
    ASSERT_EQ(monthReads.size(), 1u);
    // For 202406 this gives 20240601, and monthEnd turns that into 20240630, the two ends of the
    // month asked for.
    const std::string first = std::to_string(month * 100 + 1);
    const std::string last = std::to_string(tsim::monthEnd(month * 100 + 1));
    EXPECT_NE(monthReads[0].find("<SVFROMDATE TYPE=\"Date\">" + first + "</SVFROMDATE>"), std::string::npos);
    EXPECT_NE(monthReads[0].find("<SVTODATE TYPE=\"Date\">" + last + "</SVTODATE>"), std::string::npos);
    // The request is looked at as raw XML, where the greater-than sign of the filter is escaped.
    EXPECT_NE(monthReads[0].find("$AlterID &gt; " + std::to_string(synced)), std::string::npos) << monthReads[0];

    // No prune: the voucher was changed, not removed, so the service holds none that TallyPrime
    // lacks.
    EXPECT_EQ(session->repository.ops(), (std::vector<std::string>{"link", "putMasters", "postVouchers", "syncDone"}));
    EXPECT_EQ(session->repository.calls[2].size, 1u);
    const OrderedJson held = service->vouchers(run.company.id, guid);
    ASSERT_EQ(held.at("vouchers").size(), 1u);
    // The touched voucher was the last one altered, so its AlterID is the highest in the books and
    // becomes the company's new mark.
    EXPECT_EQ(held["vouchers"][0]["alterId"], run.company.syncedAlterId);
    expectServiceHoldsBooks(name, run.company.id);
}

TEST_F(SyncPipeline, ADeletedVoucherIsPruned)
{
    const std::string name = syncedCompany();
    const auto [guid, live] = books(name, [](tsim::Company &c) {
        // The GUID is taken before the deletion and the live count after it, so the count already
        // leaves the voucher out.
        const std::uint32_t slot = nthVoucher(c, plainVoucher, 10);
        const std::string gone = c.voucherGuid(c.vouchers[slot]);
        c.deleteVoucher(slot);
        return std::pair(gone, c.liveVoucherCount());
    });

    const SyncRun run = sync(name);

    // The deletion makes no voucher newer than the mark, so nothing is posted. The masters still
    // go up, although no ledger was altered.
    EXPECT_EQ(session->repository.ops(), (std::vector<std::string>{"link", "putMasters", "prune", "syncDone"}));
    // The size recorded for prune is the number of vouchers to keep, not the number removed.
    EXPECT_EQ(session->repository.calls[2].size, live);
    EXPECT_EQ(run.company.voucherCount, static_cast<std::int64_t>(live));
    EXPECT_TRUE(service->vouchers(run.company.id, guid).at("vouchers").empty());
    // This report has to lie between the end of uploading, 0.1 + 0.85 = 0.95, and the final 1.0.
    // The found report is dereferenced, so it has to be among those made.
    EXPECT_EQ(std::find_if(run.progress.begin(), run.progress.end(),
                           [](const TallySyncProgress &p) { return p.message == "Removing deleted vouchers"; })
                  ->fraction,
              0.96);
    expectServiceHoldsBooks(name, run.company.id, false);
}

TEST_F(SyncPipeline, AVoucherWithAnUnreadableDateCountsButIsNeverUploaded)
{
    const std::string name = syncedCompany();
    // Two new vouchers in a month of their own; TallyPrime gives the date of one
    // in a form the connector cannot read.
    const auto [unreadable, readable, highest] = books(name, [](tsim::Company &c) {
        tsim::Voucher copy = c.vouchers[nthVoucher(c, plainVoucher, 3)];
        // The copies do not carry over the number of the voucher they are made from.
        copy.number.clear();
        copy.date = 20250220;
        const std::uint32_t a = c.addVoucher(copy);
        // The voucher that becomes unreadable is added second, so it has the highest AlterID. The
        // check of syncedAlterId below then proves that the mark moves past it even though it is
        // not uploaded.
        copy.date = 20250214;
        const std::uint32_t b = c.addVoucher(copy);
        return std::tuple(c.voucherGuid(c.vouchers[b]), c.voucherGuid(c.vouchers[a]), c.vouchers[b].ids.alterId);
    });
    // The rewrite matches plain bytes. In UTF-16 a zero byte stands between the digits and the
    // pattern would find nothing.
    tally->setEncoding(tsim::AnswerEncoding::Utf8);
    TallyTap tap(tally->port());
    tap.setRewrite(
        [](std::string answer) { return std::regex_replace(answer, std::regex(">20250214<"), ">14-Feb-2025<"); });

    const SyncRun run = sync(name, false, tap.port());
    tally->setEncoding(tsim::AnswerEncoding::Utf16LeBom);

    EXPECT_EQ(session->repository.ops(),
              (std::vector<std::string>{"link", "putMasters", "postVouchers", "prune", "syncDone"}));
    EXPECT_EQ(session->repository.calls[2].size, 1u) << "only the voucher with a readable date";
    const std::size_t live = tally->read([&](const tsim::Books &b) { return b.openCompany(name)->liveVoucherCount(); });
    EXPECT_EQ(session->repository.calls[3].size, live) << "every voucher TallyPrime holds is kept";
    EXPECT_EQ(run.company.syncedAlterId, highest);
    // TallyPrime's live vouchers less the one that was never sent. The prune above was still given
    // the full number, so the unreadable voucher's GUID counts as one that exists.
    EXPECT_EQ(run.company.voucherCount, static_cast<std::int64_t>(live) - 1);
    EXPECT_TRUE(service->vouchers(run.company.id, unreadable).at("vouchers").empty());
    EXPECT_EQ(service->vouchers(run.company.id, readable).at("vouchers").size(), 1u);
}

TEST_F(SyncPipeline, FourHundredFiftyChangedVouchersOfOneMonthGoUpAs200And200And50)
{
    const std::string name = syncedCompany();
    books(name, [](tsim::Company &c) {
        tsim::Voucher copy = c.vouchers[nthVoucher(c, plainVoucher, 5)];
        for (int i = 0; i < 450; ++i) {
            copy.number.clear();
            // The remainder keeps the day between 1 and 28, so all 450 dates are valid and fall in
            // January 2025.
            copy.date = 20250101 + i % 28;
            c.addVoucher(copy);
        }
    });

    const SyncRun run = sync(name);

    std::vector<std::size_t> batches;
    for (const auto &call : session->repository.calls) {
        if (call.op == "postVouchers")
            batches.push_back(call.size);
    }
    // 450 is two full batches and a rest of 50. The rest has to go up as well, not wait for a
    // batch to fill.
    EXPECT_EQ(batches, (std::vector<std::size_t>{200, 200, 50}));
    std::vector<double> uploading;
    for (const TallySyncProgress &p : run.progress) {
        if (p.message == "Uploading vouchers")
            uploading.push_back(*p.fraction);
    }
    // Three batches give four reports: one before the first upload and one after each batch.
    ASSERT_EQ(uploading.size(), 4u);
    EXPECT_DOUBLE_EQ(uploading[0], 0.1);
    // Uploading covers the stretch from 0.1 to 0.95 in proportion to the vouchers sent. After 200
    // of 450 that is about 0.478, after 400 about 0.856.
    EXPECT_DOUBLE_EQ(uploading[1], 0.1 + 0.85 * 200 / 450);
    EXPECT_DOUBLE_EQ(uploading[2], 0.1 + 0.85 * 400 / 450);
    EXPECT_DOUBLE_EQ(uploading[3], 0.1 + 0.85);
    expectServiceHoldsBooks(name, run.company.id, false);
}

// ---- Vouchers read in pieces of days ----

namespace {

// The service side, keeping the date and GUID of every voucher of each upload.
class UploadRecorder final : public TallyRepository {
public:
    using TallyRepository::TallyRepository;
    // One inner list for each upload, in the order the uploads were made, each holding pairs of
    // date and GUID.
    std::vector<std::vector<std::pair<std::string, std::string>>> uploads;

    QCoro::Task<std::int64_t> postVouchers(std::string companyId, std::vector<TallyVoucher> vouchers) override
    {
        // The pairs are noted before the vouchers are moved on to the base class; afterwards the
        // vector could no longer be relied on. An upload is therefore recorded even if the service
        // then refuses it.
        auto &upload = uploads.emplace_back();
        for (const TallyVoucher &v : vouchers)
            upload.emplace_back(v.date, v.guid);
        co_return co_await TallyRepository::postVouchers(std::move(companyId), std::move(vouchers));
    }
};

// The text after the first open and before the next close: from <SVTODATE TYPE="Date">20240630< it
// returns 20240630. It returns nothing when open is absent, and the rest of the text when close
// is.
std::string between(const std::string &text, const std::string &open, const std::string &close)
{
    const std::size_t start = text.find(open);
    if (start == std::string::npos)
        return {};
    const std::size_t end = text.find(close, start + open.size());
    return text.substr(start + open.size(), end - start - open.size());
}

struct PiecesRow {
    const char *name;
    std::function<void(tsim::Company &)> shape; // moves vouchers about before the first sync
};

// Moves `n` vouchers, from the start of the books on, to the day `dayOf(i)`.
void moveVouchers(tsim::Company &c, int n, const std::function<tsim::Date(int)> &dayOf)
{
    // The slots are copied first, because moving a voucher changes the date order that byDate()
    // gives. The company must hold at least n vouchers.
    const std::vector<std::uint32_t> picked(c.byDate().begin(), c.byDate().begin() + n);
    for (int i = 0; i < n; ++i) {
        tsim::Voucher v = c.vouchers[picked[static_cast<std::size_t>(i)]];
        v.date = dayOf(i);
        c.alterVoucher(picked[static_cast<std::size_t>(i)], std::move(v));
    }
}

} // namespace

// The pipeline may split a month's export into ranges of days to keep each answer small. The test
// checks that this cannot be seen at the service: same vouchers, same order and same batches as if
// the month had been read whole.
TEST_F(SyncPipeline, VouchersReadInPiecesArriveOnceInDateOrderInTheMonthsBatches)
{
    // 25 is not a multiple of 7: three batches use 21 vouchers and leave 4. A piece that ends in
    // the middle of a batch has to carry its rest into the next piece, or the batch sizes checked
    // below come out wrong.
    constexpr std::size_t kBudget = 25;
    constexpr std::size_t kBatch = 7;
    // The second row puts 70 vouchers into June, so that month has to be split. The third puts 40
    // on 10 July, more than the budget on one day, and a day is not split further.
    const std::vector<PiecesRow> rows = {
        {"small months", [](tsim::Company &) {}},
        {"a large month", [](tsim::Company &c) { moveVouchers(c, 70, [](int i) { return 20240601 + i % 28; }); }},
        {"a single day over the budget",
         [](tsim::Company &c) { moveVouchers(c, 40, [](int) { return tsim::Date{20240710}; }); }},
    };
    for (const PiecesRow &row : rows) {
        SCOPED_TRACE(row.name);
        tsim::CompanyPlan plan = smallPlan(0);
        // Over five months this averages 24 a month, one below the budget.
        plan.vouchers = 120;
        const std::string name = newCompany(plan);
        books(name, row.shape);

        TallyTap tap(tally->port());
        // The company is looked up directly and only the client goes through the tap, so the tap
        // sees the requests of the sync alone.
        const TallyCompanyInfo info = openCompany(tally->port(), name);
        const auto client = tallyClient(tap.port());
        // Uses the session's connection but is a repository of its own, so these uploads do not
        // show up in session->repository.
        UploadRecorder recorder(session->api);
        // The last argument is the budget: the number of vouchers one export may hold before the
        // month is read in pieces.
        TallySync pipeline(
            *client, recorder, static_cast<int>(kBatch), [] { return kNow; }, kBudget);
        const TallyCompany company = runTask(pipeline.sync(info, false, {}, std::nullopt));

        // Every voucher once, in the books' order of dates.
        std::vector<std::string> sent;
        std::string lastDate;
        for (const auto &upload : recorder.uploads) {
            for (const auto &[date, guid] : upload) {
                // ISO dates sort as text in calendar order, and the empty starting value sorts
                // before all of them. Equal dates are allowed, as a day may hold several vouchers.
                EXPECT_LE(lastDate, date);
                lastDate = date;
                sent.push_back(guid);
            }
        }
        std::vector<std::string> inBooks;
        std::map<std::string, std::size_t> perMonth;
        std::map<std::string, std::size_t> perDay;
        books(name, [&](tsim::Company &c) {
            for (const std::uint32_t slot : c.byDate()) {
                inBooks.push_back(c.voucherGuid(c.vouchers[slot]));
                const std::string date = tsim::isoDate(c.vouchers[slot].date);
                // The keys have the form 2024-06. The map keeps them sorted, so the expected
                // batches below are listed in the order of the months.
                ++perMonth[date.substr(0, 7)];
                ++perDay[date];
            }
        });
        // Comparing whole sequences also catches a voucher sent twice or lost where two pieces
        // meet.
        EXPECT_EQ(sent, inBooks);
        expectServiceHoldsBooks(name, company.id, false);

        // Each month goes up in the batches it went up in when read whole.
        std::vector<std::size_t> batches;
        for (const auto &upload : recorder.uploads) {
            batches.push_back(upload.size());
            // The dates were shown above not to go back, so when the first and last lie in one
            // month, everything between them does too.
            EXPECT_EQ(upload.front().first.substr(0, 7), upload.back().first.substr(0, 7)) << "one month per upload";
        }
        std::vector<std::size_t> monthBatches;
        for (const auto &[month, n] : perMonth) {
            // A month of 24 vouchers gives 7, 7, 7 and 3. The count starts afresh with each month,
            // so a short batch is not filled up from the next.
            for (std::size_t left = n; left > 0; left -= std::min(left, kBatch))
                monthBatches.push_back(std::min(left, kBatch));
        }
        EXPECT_EQ(batches, monthBatches);

        // No export holds more than the budget, unless all of it is one day's.
        std::size_t exports = 0;
        for (const std::string &request : tap.requests()) {
            if (request.find("KivVouchers") == std::string::npos)
                continue;
            ++exports;
            const std::string from = between(request, "<SVFROMDATE TYPE=\"Date\">", "<");
            const std::string to = between(request, "<SVTODATE TYPE=\"Date\">", "<");
            std::size_t held = 0;
            std::size_t days = 0;
            for (const auto &[day, n] : perDay) {
                // Turns 2024-06-01 into 20240601, the form used in the requests, so that the two
                // compare as text.
                const std::string digits = day.substr(0, 4) + day.substr(5, 2) + day.substr(8, 2);
                if (digits >= from && digits <= to) {
                    held += n;
                    ++days;
                }
            }
            // Only days that hold vouchers are counted. A range of several days passes over the
            // budget if all of its vouchers fall on one of them.
            EXPECT_TRUE(held <= kBudget || days == 1) << from << " to " << to << " holds " << held;
        }
        const bool bigMonth = std::any_of(perMonth.begin(), perMonth.end(),
                                          [](const auto &m) { return m.second > kBudget; });
        // Holds in both directions: a month above the budget has to be split, and one within it
        // must not be.
        EXPECT_EQ(exports > perMonth.size(), bigMonth) << "a month within the budget is one export";
    }
}

// ---- A failure at each step ----

enum class Reported {
    yes, // syncFailed records the message
    triedInVain, // syncFailed was called and failed itself
    no, // the link failed: nothing to report on
};

// One step made to fail: arm sets the fault before the sync, and options are those of the
// TallyPrime client for that sync.
struct FailureCase {
    const char *name;
    std::function<void(tsim::TallySimServer &, ssim::ServiceSimServer &)> arm;
    Reported reported = Reported::yes;
    TallyClientOptions options = quickTally();
};

TallyClientOptions impatient()
{
    TallyClientOptions options = quickTally();
    options.receiveTimeout = std::chrono::milliseconds(300);
    return options;
}

std::function<void(tsim::TallySimServer &, ssim::ServiceSimServer &)> tallyFault(const char *kind, tsim::FaultAction action)
{
    // Captured by value, because the function runs long after this call has returned. Only the
    // pointer to kind is copied, so it has to be a string that lives as long as the table, as the
    // literals below do.
    return
        [=](tsim::TallySimServer &tally, ssim::ServiceSimServer &) { tally.addFault({.kind = kind, .action = action}); };
}

std::function<void(tsim::TallySimServer &, ssim::ServiceSimServer &)> serviceFault(const char *endpoint, ssim::FaultKind kind)
{
    return [=](tsim::TallySimServer &, ssim::ServiceSimServer &service) {
        service.armFault({.endpoint = endpoint, .kind = kind});
    };
}

// The rows follow the order of a sync: masters, voucher ids, months, then the uploads, prune and
// syncDone. The two special cases come last: a failure report that fails itself, and a link that
// never succeeds.
const FailureCase kFailures[] =
    {
        {"GroupsTallyDown", tallyFault("KivGroups", tsim::FaultAction::DropBeforeApply)},
        {"LedgersGarbled", tallyFault("KivLedgers", tsim::FaultAction::Garbage)},
        {"StockItemsHtml", tallyFault("KivStockItems", tsim::FaultAction::Html)},
        {"StockValueTallyDown", tallyFault("KivStockValue", tsim::FaultAction::DropBeforeApply)},
        {"VoucherTypesRefused", tallyFault("KivVoucherTypes", tsim::FaultAction::ResponseError)},
        {"StubsHttpError", tallyFault("KivVoucherIds", tsim::FaultAction::HttpStatus)},
        {"MonthCutMidAnswer", tallyFault("KivVouchers", tsim::FaultAction::CloseMidAnswer)},
        {"MonthSilent", tallyFault("KivVouchers", tsim::FaultAction::Hang), Reported::yes, impatient()},
        {"PutMastersService500", serviceFault("putMasters", ssim::FaultKind::Http500)},
        {"PostVouchersGarbledJson", serviceFault("postVouchers", ssim::FaultKind::MalformedJson)},
        {"PostVouchersDropped", serviceFault("postVouchers", ssim::FaultKind::DropConnection)},
        {"PruneService500", serviceFault("prune", ssim::FaultKind::Http500)},
        {"SyncDoneService503", serviceFault("syncDone", ssim::FaultKind::Http503)},
        {"SyncFailedFailsToo",
         [](tsim::TallySimServer &, ssim::ServiceSimServer &service) {
    service.armFault({.endpoint = "putMasters", .kind = ssim::FaultKind::Http500});
    service.armFault({.endpoint = "syncFailed", .kind = ssim::FaultKind::Http500});
         },
         Reported::triedInVain},
        {"LinkService500", serviceFault("link", ssim::FaultKind::Http500), Reported::no},
};

class SyncFailure : public SyncPipeline, public ::testing::WithParamInterface<FailureCase> { };

TEST_P(SyncFailure, IsReportedLeavesTheCountersAndTheNextSyncCompletes)
{
    const FailureCase &row = GetParam();
    const std::string name = syncedCompany();
    books(name, [](tsim::Company &c) {
        // The three changes make the sync go through every step: the touched voucher gives an
        // upload, the deleted one a prune and the ledger new masters. Without them the faults on
        // postVouchers and prune would never be met.
        c.touchVoucher(nthVoucher(c, plainVoucher, 7));
        c.deleteVoucher(nthVoucher(c, plainVoucher, 20));
        tsim::Ledger ledger = c.ledgers[c.findLedger("Cash")];
        ledger.opening -= 12345;
        c.alterLedger(c.findLedger("Cash"), ledger);
    });
    const std::string guid = openCompany(tally->port(), name).guid;
    const OrderedJson before = serviceCompany(*service, guid);

    row.arm(*tally, *service);
    std::string message;
    try {
        sync(name, false, 0, row.options);
        ADD_FAILURE() << "the sync went through";
    } catch (...) {
        // Has to be called inside the handler, since std::current_exception() is empty outside it.
        message = failureMessage(std::current_exception());
    }
    EXPECT_EQ(tally_xml::parseMemoryUse().heldBytes, 0U) << "nor after a failed one";
    // The faults are removed before the checks, which ask the same service, and before the next
    // sync, which has to succeed.
    tally->clearFaults();
    service->clearFaults();

    EXPECT_FALSE(message.empty());
    const OrderedJson after = serviceCompany(*service, guid);
    // If a failed sync moved these counters, the next one could take the company for unchanged and
    // the missing changes would never go up.
    for (const char *key : {"altMstId", "altVchId", "syncedAlterId", "lastSyncAt"})
        EXPECT_EQ(after.at(key), before.at(key)) << key;
    // A failed link leaves no call to syncFailed. In the other rows it is called exactly once,
    // even where that call fails too.
    EXPECT_EQ(session->repository.count("syncFailed"), row.reported == Reported::no ? 0u : 1u);
    if (row.reported == Reported::yes)
        EXPECT_EQ(after.at("lastSyncError"), message);
    else
        EXPECT_EQ(after.at("lastSyncError"), before.at("lastSyncError"));

    // Not forced: the counters left behind have to be enough to make it read the changes again.
    const SyncRun next = sync(name);
    const TallyCompanyInfo info = openCompany(tally->port(), name);
    EXPECT_EQ(next.company.altMstId, info.altMstId);
    EXPECT_EQ(next.company.altVchId, info.altVchId);
    EXPECT_EQ(serviceCompany(*service, guid).at("lastSyncError"), nullptr);
    expectServiceHoldsBooks(name, next.company.id);
}

// The test framework accepts only letters, digits and underscores in these names, so a row's name
// must not contain spaces or hyphens.
INSTANTIATE_TEST_SUITE_P(EachStep, SyncFailure, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase> &row) { return row.param.name; });

// Every encoding TallyPrime answers in, with company names that need escaping
// or are not ASCII: the books arrive the same.
struct EncodingCase {
    const char *name;
    tsim::AnswerEncoding encoding;
    const char *company;
};

// The second row has no byte order mark, so the connector has to recognise UTF-16 by other means.
// Each name passes through a request and an answer and has to survive both.
const EncodingCase kEncodings[] = {
    {"Utf16WithMark", tsim::AnswerEncoding::Utf16LeBom, "Shah & Sons <Wholesale>"},
    {"Utf16WithoutMark", tsim::AnswerEncoding::Utf16Le, "\u0936\u094D\u0930\u0940 \u0917\u0923\u0947\u0936 & Co"},
    {"Utf8", tsim::AnswerEncoding::Utf8, "D'Mello \"Wholesale\" Traders"},
};

class SyncEncoding : public SyncPipeline, public ::testing::WithParamInterface<EncodingCase> { };

TEST_P(SyncEncoding, BooksArriveTheSame)
{
    // Set before the company is looked up, so the list of companies arrives in this encoding as
    // well as the books.
    tally->setEncoding(GetParam().encoding);
    tsim::CompanyPlan plan = smallPlan(0);
    plan.name = GetParam().company;
    const std::string name = newCompany(plan);

    const SyncRun run = sync(name);
    tally->setEncoding(tsim::AnswerEncoding::Utf16LeBom);

    EXPECT_EQ(run.company.name, name);
    expectServiceHoldsBooks(name, run.company.id);
}

INSTANTIATE_TEST_SUITE_P(Encodings, SyncEncoding, ::testing::ValuesIn(kEncodings),
                         [](const ::testing::TestParamInfo<EncodingCase> &row) { return row.param.name; });
