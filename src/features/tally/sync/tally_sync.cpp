#include "features/tally/sync/tally_sync.h"

#include "core/api_exception.h"
#include "data/repositories/tally_repository.h"
#include "features/tally/gateway/tally_client.h"
#include "features/tally/gateway/tally_decoder.h"
#include "features/tally/gateway/tally_exception.h"
#include "features/tally/gateway/tally_import.h"
#include "features/tally/gateway/tally_master_parsers.h"
#include "features/tally/gateway/tally_parse_memory.h"
#include "features/tally/gateway/tally_requests.h"
#include "features/tally/gateway/tally_voucher_parsers.h"
#include "features/tally/gateway/tally_xml.h"
#include "features/tally/sync/failure_message.h"
#include "features/tally/sync/sync_log.h"
#include "features/tally/sync/voucher_pieces.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDate>
#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <type_traits>

namespace veltrix {

namespace {

const char *const kDefaultBooksFrom = "1990-04-01";

std::string isoDate(const QDate &date)
{
    return date.toString(Qt::ISODate).toStdString();
}

QDate parseIsoDate(const std::string &text)
{
    return QDate::fromString(QString::fromStdString(text), Qt::ISODate);
}

constexpr std::string_view kUnsearchableMarker =
    "The voucher's marker from the service cannot be searched for in Tally, so it was not written.";

QDate lastDayOfMonth(const QDate &date)
{
    return QDate(date.year(), date.month(), date.daysInMonth());
}

constexpr std::string_view kAnswerUnreadable = "Tally's answer to the voucher could not be read, so whether Tally took it is not known yet.";

// A claimed voucher as the user knows it: "Sales WEB/0001 of 12/06/2024".
std::string describe(const TallyOutboxClaim &claim)
{
    if (claim.unreadable)
        return "the unreadable outbox row " + claim.id;
    const TallyOutboxVoucher &voucher = claim.voucher;
    std::string text = voucher.voucherType.empty() ? std::string("voucher") : voucher.voucherType;
    if (voucher.number && !voucher.number->empty())
        text += " " + *voucher.number;
    const QDate date = parseIsoDate(voucher.date);
    text += " of " + (date.isValid() ? date.toString(QStringLiteral("dd/MM/yyyy")).toStdString() : voucher.date);
    return text;
}

// What the worker made of one answer, or why it could not.
template <typename Result>
struct Parsed {
    std::optional<Result> value;
    std::exception_ptr failure;
};

// Large answers are parsed on one worker thread, not on the UI thread: a day
// may hold any number of vouchers and is never split, and the XML tree of an
// answer is built in one call that cannot be cut into slices, so a big day's
// parse would hold the window for as long as it takes (half a second and more
// at 10,000 vouchers; a fifth of one for 2,000 stock items). The worker gets
// the text and copies of what the parse needs and gives back records; the
// parse memory, which it shares with this thread, is locked. One thread:
// answers are read one after another anyway.
//
// The application object owns it, so it goes (waiting for its thread) while
// the program ends normally. A static here would go only when this library
// is unloaded, and on Windows that runs under the loader's lock, which the
// ending thread needs too: the program would hang on its way out.
QThreadPool &answerParser()
{
    static QPointer<QThreadPool> pool;
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(1);
        pool->setObjectName(QStringLiteral("Answer parser"));
    }
    return *pool;
}

// One export, read here and parsed by `parse` on the worker. `parse` must own
// everything it uses. Once `abandoned` is set, an answer not yet parsed is not
// parsed, and a result is dropped. Throws as TallyClient::exportRequest does.
template <typename Parse, typename Result = std::invoke_result_t<Parse &, const TallyDocument &>>
QCoro::Task<Result> exportParsed(TallyClient &tally, std::string request, Parse parse,
                                 std::shared_ptr<std::atomic<bool>> abandoned = {})
{
    tally_xml::DecodedAnswer answer = co_await tally.exportAnswer(std::move(request));
    auto promise = std::make_shared<QPromise<std::shared_ptr<Parsed<Result>>>>();
    QFuture<std::shared_ptr<Parsed<Result>>> parsed = promise->future();
    auto text = std::make_shared<tally_xml::DecodedAnswer>(std::move(answer));
    const std::function<void()> job = [promise, text, parse, abandoned] {
        // Where the cores are scarce, the window's thread goes first.
        QThread::currentThread()->setPriority(QThread::LowPriority);
        auto result = std::make_shared<Parsed<Result>>();
        promise->start();
        if (!abandoned || !abandoned->load()) {
            try {
                const TallyDocument document = tally_xml::parseDecoded(std::move(*text));
                result->value.emplace(parse(document));
            } catch (...) {
                result->failure = std::current_exception();
            }
        }
        *text = {};
        promise->addResult(std::move(result));
        promise->finish();
    };
    answerParser().start(job);
    const std::shared_ptr<Parsed<Result>> result = co_await parsed;
    if (result->failure)
        std::rethrow_exception(result->failure);
    if (!result->value)
        co_return Result{};
    co_return std::move(*result->value);
}

} // namespace

TallySync::TallySync(TallyClient &tally, TallyRepository &repository, int batchSize, Clock clock, std::size_t pieceBudget)
    : m_tally(tally), m_repository(repository), m_batchSize(std::max(1, batchSize)),
      m_pieceBudget(std::max<std::size_t>(1, pieceBudget)),
      m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); }))
{
}

QCoro::Task<TallyCompany> TallySync::sync(TallyCompanyInfo info, bool force, ProgressCallback onProgress,
                                          std::optional<std::string> version)
{
    const ProgressCallback report = [&onProgress](const TallySyncProgress &progress) {
        if (onProgress)
            onProgress(progress);
    };

    report({"Linking company", 0.0});
    const TallyCompany company = co_await m_repository.link(info, version);

    if (!force && company.lastSyncAt && info.altVchId != 0 && company.altMstId == info.altMstId
        && company.altVchId == info.altVchId) {
        report({"Up to date", 1.0});
        co_return company;
    }

    std::exception_ptr failure;
    try {
        co_return co_await syncLinked(info, company, report, version);
    } catch (...) {
        failure = std::current_exception();
    }
    // Leave the service a word on why, then raise the failure that stopped us.
    try {
        co_await m_repository.syncFailed(company.id, failureMessage(failure));
    } catch (...) {
        // The failure itself still reaches the user; only the service's copy is missing.
        qCWarning(lcSync).noquote() << "The service was not told why the sync failed:"
                                    << QString::fromStdString(failureMessage(std::current_exception()));
    }
    std::rethrow_exception(failure);
}

QCoro::Task<TallyCompany> TallySync::syncLinked(const TallyCompanyInfo &info, const TallyCompany &company,
                                                const ProgressCallback &report, const std::optional<std::string> &version)
{
    const QDate todayDate = m_clock().date();
    const std::string today = isoDate(todayDate);
    const std::string from = info.booksFrom.value_or(kDefaultBooksFrom);
    const std::string yearEnd = std::to_string(todayDate.year() + 1) + "-12-31";
    const std::string &name = info.name;
    // Answers are read one after another from here: each is parsed in the
    // memory the one before it was parsed in.
    tally_xml::KeptParseMemory parseMemory;

    report({"Reading ledgers", 0.02});
    std::vector<TallyLedger> ledgers;
    {
        const auto readGroups = [](const TallyDocument &d) { return tally_xml::parseParents(d, "GROUP"); };
        const tally_xml::ParentMap groups = co_await exportParsed(m_tally, tally_xml::groupsRequest(name), readGroups);
        const auto readLedgers = [groups](const TallyDocument &d) { return tally_xml::parseLedgers(d, groups); };
        ledgers = co_await exportParsed(m_tally, tally_xml::ledgersRequest(name), readLedgers);
    }

    report({"Reading stock items", 0.05});
    const auto readItems = [](const TallyDocument &d) { return tally_xml::parseStockItems(d); };
    std::vector<TallyStockItem> stockItems = co_await exportParsed(
        m_tally, tally_xml::stockItemsRequest(name, from, today), readItems);

    std::vector<TallyStockValue> stockValues;
    if (!stockItems.empty()) {
        const std::function<void(double)> onFraction = [&report](double f) {
            report({"Reading stock values", 0.05 + 0.02 * f});
        };
        stockValues = co_await readStockValues(name, from, today, onFraction);
    }

    // The masters are read: the memory their answers were parsed in is not
    // kept through their upload and the stubs, which need none of it.
    parseMemory.release();

    report({"Uploading ledgers and items", 0.07});
    co_await m_repository.putMasters(company.id, std::move(ledgers), std::move(stockItems), std::move(stockValues));

    report({"Checking vouchers", 0.1});
    const auto voucherTypes = tally_xml::parseParents(co_await m_tally.exportRequest(tally_xml::voucherTypesRequest(name)),
                                                      "VOUCHERTYPE");
    // Read as the answer arrives and kept compactly: a company's stubs, not its answer.
    const TallyVoucherStubList stubs = co_await m_tally.voucherStubs(tally_xml::voucherStubsRequest(name, from, yearEnd));

    const std::int64_t synced = company.syncedAlterId;
    // The changed vouchers of each day, counted on the dates as numbers: a
    // million stubs are counted in a few milliseconds.
    std::size_t changedCount = 0;
    std::map<std::int32_t, std::pair<std::size_t, std::size_t>> changedDays; // day: vouchers, a stub of that day
    {
        std::int32_t lastDay = 0;
        std::size_t *lastCount = nullptr;
        for (std::size_t i = 0; i < stubs.size(); ++i) {
            const std::int32_t day = stubs.day(i);
            if (stubs.alterId(i) <= synced || day == 0)
                continue;
            ++changedCount;
            if (day != lastDay || !lastCount) {
                lastCount = &changedDays.try_emplace(day, 0, i).first->second.first;
                lastDay = day;
            }
            ++*lastCount;
        }
    }
    std::vector<VoucherDay> days;
    days.reserve(changedDays.size());
    for (const auto &[day, counted] : changedDays)
        days.push_back({*stubs.date(counted.second), counted.first});
    const std::vector<VoucherPiece> pieces = planVoucherPieces(days, m_pieceBudget);

    std::int64_t count = company.voucherCount;
    std::size_t done = 0;
    const auto uploadFraction = [&] {
        return 0.1 + 0.85 * (static_cast<double>(std::min(done, changedCount)) / static_cast<double>(changedCount));
    };
    // TallyPrime makes the next piece's answer, and this side reads it, while
    // this piece's vouchers go to the service, so neither peer waits for the
    // other; TallyPrime still gets one request at a time, and at most two
    // pieces are in memory. Uploads are cut from each month's vouchers as a
    // whole: a month read in several pieces goes up in the same batches as
    // when it was read at once.
    const std::optional<std::int64_t> alteredAfter = synced >= 1 ? std::optional(synced) : std::nullopt;
    const auto types = std::make_shared<const tally_xml::ParentMap>(voucherTypes);
    const auto abandoned = std::make_shared<std::atomic<bool>>(false);
    const auto parsePiece = [types](const TallyDocument &d) { return tally_xml::parseVouchers(d, *types); };
    const auto readPiece = [&](const VoucherPiece &piece) {
        return exportParsed(m_tally, tally_xml::vouchersRequest(name, piece.from, piece.to, alteredAfter), parsePiece,
                            abandoned);
    };
    std::optional<QCoro::Task<std::vector<TallyVoucher>>> next;
    if (!pieces.empty())
        next.emplace(readPiece(pieces.front()));
    std::vector<TallyVoucher> month; // read and not yet uploaded: fewer than a batch between pieces
    std::exception_ptr failure;
    for (std::size_t p = 0; p < pieces.size() && !failure; ++p) {
        report({"Uploading vouchers", uploadFraction()});
        QCoro::Task<std::vector<TallyVoucher>> current = std::move(*next);
        next.reset();
        try {
            std::vector<TallyVoucher> vouchers = co_await std::move(current);
            if (p + 1 < pieces.size())
                next.emplace(readPiece(pieces[p + 1]));
            if (month.empty())
                month = std::move(vouchers);
            else
                month.insert(month.end(), std::make_move_iterator(vouchers.begin()),
                             std::make_move_iterator(vouchers.end()));
            const auto batch = static_cast<std::size_t>(m_batchSize);
            std::size_t start = 0;
            while (start < month.size() && (month.size() - start >= batch || pieces[p].endsMonth)) {
                const std::size_t end = std::min(month.size(), start + batch);
                std::vector<TallyVoucher> upload(std::make_move_iterator(month.begin() + static_cast<std::ptrdiff_t>(start)),
                                                 std::make_move_iterator(month.begin() + static_cast<std::ptrdiff_t>(end)));
                count = co_await m_repository.postVouchers(company.id, std::move(upload));
                done += end - start;
                start = end;
                report({"Uploading vouchers", uploadFraction()});
            }
            month.erase(month.begin(), month.begin() + static_cast<std::ptrdiff_t>(start));
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        // A piece already asked for is waited for, whatever it brings: nothing
        // of this sync may still be running once it has failed. Its answer is
        // not parsed any more, or its vouchers are dropped.
        abandoned->store(true);
        if (next) {
            try {
                co_await std::move(*next);
            } catch (...) {
            }
        }
        std::rethrow_exception(failure);
    }
    parseMemory.release();

    if (count != static_cast<std::int64_t>(stubs.size())) {
        report({"Removing deleted vouchers", 0.96});
        std::vector<std::string> keep;
        keep.reserve(stubs.size());
        for (std::size_t i = 0; i < stubs.size(); ++i)
            keep.emplace_back(stubs.guid(i));
        co_await m_repository.prune(company.id, std::move(keep));
    }

    std::int64_t newSynced = synced;
    for (std::size_t i = 0; i < stubs.size(); ++i)
        newSynced = std::max(newSynced, stubs.alterId(i));

    TallyCompany result = co_await m_repository.syncDone(company.id, info.altMstId, info.altVchId, newSynced, version);
    report({"Synced", 1.0});
    co_return result;
}

std::vector<std::string> TallySync::stockValueDates(const std::string &from, const std::string &today)
{
    const QDate end = parseIsoDate(today);
    const QDate start = parseIsoDate(from);
    std::vector<std::string> dates;
    if (end.isValid() && start.isValid()) {
        // Financial years run from 1 April to 31 March: go back to the start of
        // the one before the current one.
        const QDate window(end.month() >= 4 ? end.year() - 1 : end.year() - 2, 4, 1);
        QDate d = window > start ? QDate(window.year(), 3, 31) : lastDayOfMonth(start);
        while (d < end) {
            if (d >= start)
                dates.push_back(isoDate(d));
            d = lastDayOfMonth(QDate(d.year(), d.month(), 1).addMonths(1));
        }
    }
    dates.push_back(today);
    return dates;
}

QCoro::Task<std::vector<TallyStockValue>> TallySync::readStockValues(const std::string &company,
                                                                     const std::string &from, const std::string &today,
                                                                     const std::function<void(double)> &onFraction)
{
    const std::vector<std::string> dates = stockValueDates(from, today);
    std::vector<TallyStockValue> values;
    values.reserve(dates.size());
    for (const std::string &date : dates) {
        const std::string request = tally_xml::collectionRequest({"NAME", "CLOSINGBALANCE", "CLOSINGVALUE"},
                                                                 "KivStockValue", "StockItem",
                                                                 {.company = company, .from = from, .to = date});
        const auto readValue = [](const TallyDocument &d) { return tally_xml::parseStockValue(d); };
        const double value = co_await exportParsed(m_tally, request, readValue);
        values.push_back({date, value});
        onFraction(static_cast<double>(values.size()) / static_cast<double>(dates.size()));
    }
    co_return values;
}

QCoro::Task<TallyOutboxReport> TallySync::sendOutbox(TallyCompanyInfo info, std::string companyId, ProgressCallback onProgress)
{
    const std::vector<TallyOutboxClaim> claims = co_await m_repository.claimOutbox(companyId);
    TallyOutboxReport report;
    const std::size_t n = claims.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (onProgress) {
            onProgress({"Sending vouchers to Tally (" + std::to_string(i + 1) + " of " + std::to_string(n) + ")",
                        static_cast<double>(i) / static_cast<double>(n)});
        }
        const TallyOutboxClaim &claim = claims[i];
        std::optional<OutboxOutcome> outcome;
        if (claim.unreadable) {
            outcome = OutboxOutcome{false, claim.unreadable, std::nullopt};
        } else {
            try {
                outcome = co_await deliverOne(info, claim);
            } catch (...) {
                // TallyPrime failed us mid-way: the claim stays with the service
                // without an outcome and is handed out again later, when the
                // marker lookup keeps it from being written twice.
            }
        }
        if (!outcome) {
            report.unsettled.push_back(describe(claim));
            continue;
        }
        if (outcome->ok)
            ++report.sent;
        std::exception_ptr failure;
        try {
            co_await m_repository.reportOutbox(companyId, claim.id, outcome->ok, outcome->error, outcome->masterId);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure)
            continue;
        // The service was not told. The claim comes back at a later attempt,
        // which finds a voucher TallyPrime has by its marker and says so.
        if (!outcome->ok) {
            report.unsettled.push_back(describe(claim));
            continue;
        }
        report.unreported.push_back(describe(claim));
        if (ApiException::from(failure).status() == 401)
            report.sessionEnded = true;
    }
    co_return report;
}

QCoro::Task<TallySync::OutboxOutcome> TallySync::deliverOne(const TallyCompanyInfo &info, const TallyOutboxClaim &claim)
{
    const TallyOutboxVoucher &voucher = claim.voucher;

    // Written without a marker that can be found again, the voucher could not
    // be told apart from a lost one later: it would be written twice, or a
    // voucher never written would pass for delivered.
    if (claim.action != "cancel" && !tally_xml::isSearchableMarker(claim.marker))
        co_return OutboxOutcome{false, std::string(kUnsearchableMarker), std::nullopt};

    if (claim.attempts > 1 && claim.action != "cancel") {
        const tally_xml::FoundByMarker found = tally_xml::parseFoundByMarker(co_await m_tally.exportRequest(
            tally_xml::findByMarkerRequest(info.name, voucher.date, voucher.date, claim.marker)));
        if (found.found)
            co_return OutboxOutcome{true, std::nullopt, found.masterId};
    }

    const std::string request = claim.action == "cancel"
                                    ? tally_xml::cancelVoucherRequest(info.name, voucher, claim.marker)
                                    : tally_xml::importVoucherRequest(info.name, voucher, claim.action, claim.marker,
                                                                      claim.targetGuid);
    const std::string answer = co_await m_tally.send(request);
    const TallyImportResult result = tally_xml::parseImportResult(answer);
    // Only TallyPrime's own words refuse a voucher. An answer it did not write
    // in full may follow a voucher it did write: like a lost answer, the claim
    // stays open and the next attempt looks for the voucher by its marker.
    if (result.lineErrors.empty() && !tally_xml::isWholeImportAnswer(answer))
        throw TallyException(std::string(kAnswerUnreadable));

    const bool taken = result.created + result.altered + result.cancelled >= 1 && result.errors == 0
                       && result.exceptions == 0 && result.lineErrors.empty();
    if (taken)
        co_return OutboxOutcome{true, std::nullopt, result.lastVchId};

    std::string error;
    if (!result.lineErrors.empty()) {
        for (const std::string &line : result.lineErrors)
            error += (error.empty() ? "" : " ") + line;
    } else if (result.errors + result.exceptions >= 1) {
        error = "Tally refused the voucher.";
    } else {
        error = "Tally did not take the voucher.";
    }
    co_return OutboxOutcome{false, std::move(error), std::nullopt};
}

} // namespace veltrix
