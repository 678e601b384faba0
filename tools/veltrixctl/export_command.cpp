/*
 * Runs the connector's own sync against TallyPrime, but hands it a repository that writes JSON
 * files instead of uploading. The command checks its arguments, looks the company up among the
 * open ones, creates the folder, and only then starts the sync. Between calls the repository keeps
 * the month file it is filling and its running counts; its closing call finishes the last file and
 * returns the counts for the summary. The voucher stubs are fetched afterwards with a separate
 * request. TallyPrime and file errors are thrown and end up in one handler, which turns them into
 * a sentence and a failure exit code.
 */
#include "export_command.h"

#include "command.h"
#include "command_frame.h"
#include "connector_setup.h"
#include "progress_view.h"
#include "tally_json.h"
#include "text_table.h"

#include "core/api_client.h"
#include "data/repositories/tally_repository.h"
#include "features/tally/gateway/tally_client.h"
#include "features/tally/gateway/tally_requests.h"
#include "features/tally/gateway/tally_voucher_parsers.h"
#include "features/tally/sync/tally_sync.h"

#include <QDate>
#include <QDir>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

namespace veltrixctl {

const char *const kExportUsage = "Usage: veltrixctl export --company NAME [--tally HOST:PORT] [--out DIR]\n"
                                 "\n"
                                 "A dry run of the sync's reading: reads from TallyPrime everything that a\n"
                                 "first sync of the company would upload and writes it as JSON files instead.\n"
                                 "Nothing is sent to the service; no sign-in is needed.\n"
                                 "\n"
                                 "Files written in DIR:\n"
                                 "  company.json             the company as TallyPrime lists it\n"
                                 "  ledgers.json             ledgers with primary group, contact data, bills\n"
                                 "  stock-items.json\n"
                                 "  stock-values.json        the closing stock value at each month end\n"
                                 "  vouchers-YYYY-MM.json    the vouchers of each month that has any\n"
                                 "  voucher-stubs.json       GUID, AlterID and date of every voucher\n"
                                 "\n"
                                 "Options:\n"
                                 "  --company NAME     the company's name (or GUID), as open in TallyPrime\n"
                                 "  --out DIR          where to write (default: veltrix-export)\n"
                                 "  --tally HOST:PORT  where TallyPrime listens (default: the saved settings)\n"
                                 "  -h, --help         show this help\n"
                                 "\n"
                                 "Exit status: 0 when everything was written, 1 when TallyPrime failed or a\n"
                                 "file could not be written (the reason is printed on standard error), 2 for a\n"
                                 "wrong command line.\n";

namespace {

using veltrix::TallyCompany;
using veltrix::TallyCompanyInfo;

const char *const kNotOpen = "That company is not open in Tally. Open it in TallyPrime, then try again.";
// As the sync reads them: from the books' beginning to the end of next year.
const char *const kDefaultBooksFrom = "1990-04-01";

// A type of its own for file and folder trouble; it reaches the handler in runExport as a
// std::exception, so its text must be a complete sentence for the user.
class WriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "Cannot write PATH (No space left on device)." The stream keeps no reason of
// its own; errno still holds the failed call's.
WriteError cannotWrite(const std::string &path)
{
    // Saved before the message is built, because allocating the strings could change errno. A
    // value of 0 leaves the parenthesis out, giving just "Cannot write PATH."
    const int error = errno;
    return WriteError("Cannot write " + path + (error != 0 ? " (" + std::string(std::strerror(error)) + ")" : "") + ".");
}

// Writes one JSON array to a file. A failed write (a full disk) stops the
// export at once rather than after everything else was read.
class ArrayFile {
public:
    // Opens the file at once and throws if that fails, so an ArrayFile that exists has an open
    // stream and a writer. Truncation replaces a file of the same name from an earlier export, and
    // binary mode keeps line ends the same on every platform.
    explicit ArrayFile(const QString &path)
        : m_path(path.toStdString()), m_file(m_path, std::ios::binary | std::ios::trunc)
    {
        if (!m_file)
            throw cannotWrite(m_path);
        // The writer is created only after the stream is known to be open, which is why the member
        // is an optional.
        m_writer.emplace(m_file);
    }
    void add(const Json &element)
    {
        // The stream buffers, so the check below notices a full disk when a buffer is written out,
        // perhaps some elements after the one that filled it; finish() catches the rest.
        m_writer->add(element);
        if (!m_file)
            throw cannotWrite(m_path);
    }
    // Must be called once after the last add(): it ends the array and is the only place where a
    // failed final flush is reported. Leaving it to the destructor would lose that error.
    void finish()
    {
        m_writer->finish();
        m_file.close(); // flushes: what was buffered can fail only here
        if (!m_file)
            throw cannotWrite(m_path);
    }

private:
    std::string m_path;
    std::ofstream m_file;
    // Declared after m_file, so it is destroyed before the stream it was built on.
    std::optional<JsonArrayWriter> m_writer;
};

// Writes a whole vector as one file. An empty vector still produces the file, since the array is
// opened and finished without elements.
template <typename Record>
void writeArray(const QDir &dir, const char *name, const std::vector<Record> &records)
{
    ArrayFile file(dir.filePath(QString::fromLatin1(name)));
    for (const Record &record : records) {
        // Decided at compile time for each record type: a toJson() member is used where there is
        // one, otherwise the free toJson() overload. A new record type needs one of the two.
        if constexpr (requires { record.toJson(); })
            file.add(record.toJson());
        else
            file.add(toJson(record));
    }
    file.finish();
}

// Stands in for the service during the dry run: takes what the sync would
// upload and writes it into files. Its ApiClient has a store that refuses to
// give a token, so a call that reached the service by mistake fails before any
// request is made.
class DryRunRepository final : public veltrix::TallyRepository {
public:
    // The base class requires an ApiClient, though the overrides here never use it. The client
    // must outlive the repository.
    DryRunRepository(veltrix::ApiClient &nowhere, QDir out) : TallyRepository(nowhere), m_out(std::move(out)) { }

    QCoro::Task<TallyCompany> link(TallyCompanyInfo info, std::optional<std::string>) override
    {
        // Only the identity is filled in; the counters keep their initial values until syncDone()
        // sets them.
        m_company.id = "dry-run";
        m_company.guid = info.guid;
        m_company.name = info.name;
        m_company.dataPath = info.dataPath;
        co_return TallyCompany(m_company); // never synced: everything is read
    }

    QCoro::Task<void> putMasters(std::string, std::vector<veltrix::TallyLedger> ledgers,
                                 std::vector<veltrix::TallyStockItem> stockItems,
                                 std::vector<veltrix::TallyStockValue> stockValues) override
    {
        writeArray(m_out, "ledgers.json", ledgers);
        writeArray(m_out, "stock-items.json", stockItems);
        writeArray(m_out, "stock-values.json", stockValues);
        // The sizes are kept because syncDone() reports them later, when the vectors are gone.
        m_ledgers = static_cast<std::int64_t>(ledgers.size());
        m_stockItems = static_cast<std::int64_t>(stockItems.size());
        co_return;
    }

    // Vouchers come month by month, in batches: each month's file is written
    // as its batches arrive and closed when the next month begins.
    QCoro::Task<std::int64_t> postVouchers(std::string, std::vector<veltrix::TallyVoucher> vouchers) override
    {
        // Relies on the vouchers of one month arriving together, though they may span several
        // calls. A month that came back after another would reopen and truncate its own file and
        // be counted twice.
        for (const veltrix::TallyVoucher &voucher : vouchers) {
            // "2024-04-15" gives "2024-04". A shorter date gives "undated", which isMonth()
            // rejects because its fifth character is not a dash, so such a voucher stops the
            // export.
            const std::string month = voucher.date.size() >= 7 ? voucher.date.substr(0, 7) : "undated";
            // The open file carries over from call to call: a batch that continues the same month
            // skips this block and appends.
            if (!m_month || *m_month != month) {
                closeMonth();
                if (!isMonth(month))
                    throw WriteError("A voucher's date cannot name a file: " + month);
                // Created only when a voucher needs it, so a month without vouchers has no file.
                m_monthFile.emplace(m_out.filePath(QString::fromStdString("vouchers-" + month + ".json")));
                m_month = month;
                ++m_months;
            }
            m_monthFile->add(voucher.toJson());
            ++m_vouchers;
        }
        // The running total over all batches so far, not the size of this batch.
        co_return m_vouchers;
    }

    QCoro::Task<std::int64_t> prune(std::string, std::vector<std::string> keep) override
    {
        // Nothing is stored that could be removed; the answer is simply the number of GUIDs to
        // keep.
        co_return static_cast<std::int64_t>(keep.size());
    }

    QCoro::Task<TallyCompany> syncDone(std::string, std::int64_t altMstId, std::int64_t altVchId,
                                       std::int64_t syncedAlterId, std::optional<std::string>) override
    {
        // No further month will begin to trigger the closing of the last file, so it happens here.
        // Without it the last month's array would lack its end.
        closeMonth();
        m_company.altMstId = altMstId;
        m_company.altVchId = altVchId;
        m_company.syncedAlterId = syncedAlterId;
        m_company.voucherCount = m_vouchers;
        m_company.ledgerCount = m_ledgers;
        m_company.stockItemCount = m_stockItems;
        co_return TallyCompany(m_company); // a copy: co_return would move from the member
    }

    QCoro::Task<void> syncFailed(std::string, std::string) override { co_return; }

    std::int64_t months() const { return m_months; }

private:
    // Dates come from the parser as YYYY-MM-DD; anything else must not reach a path.
    static bool isMonth(const std::string &month)
    {
        // Seven characters, a dash in fifth place, digits or dashes elsewhere: "2024-04" passes,
        // "2024/04" does not. Slashes and dots are thereby kept out of the file name.
        return month.size() == 7 && month[4] == '-'
               && std::all_of(month.begin(), month.end(), [](char c) { return (c >= '0' && c <= '9') || c == '-'; });
    }

    void closeMonth()
    {
        // Does nothing when no file is open, so it can run before the first month and for a
        // company without vouchers.
        if (m_monthFile)
            m_monthFile->finish();
        m_monthFile.reset();
        m_month.reset();
    }

    QDir m_out;
    TallyCompany m_company;
    std::optional<std::string> m_month;
    // Set and cleared together with m_month: either both hold the month being written or both are
    // empty.
    std::optional<ArrayFile> m_monthFile;
    std::int64_t m_vouchers = 0;
    std::int64_t m_ledgers = 0;
    std::int64_t m_stockItems = 0;
    std::int64_t m_months = 0;
};

} // namespace

// The parameters are taken by value because a coroutine can outlive its caller's arguments; the
// copies live in its frame across each co_await.
QCoro::Task<int> runExport(GlobalOptions globals, std::vector<std::string> args)
{
    std::string companyName;
    std::string outPath = "veltrix-export";
    try {
        Arguments arguments(std::move(args));
        const auto company = arguments.value("--company");
        if (const auto out = arguments.value("--out"))
            outPath = *out;
        arguments.expectNoMore();
        // An empty name, as in --company "", is refused like a missing one.
        if (!company || company->empty())
            throw UsageError("export needs --company NAME");
        if (outPath.empty())
            throw UsageError("--out needs a folder");
        companyName = *company;
    } catch (const UsageError &e) {
        co_return usageError("export", e.what());
    }

    // Holds the sentence for standard error; still empty after the try block means that everything
    // was written.
    std::optional<std::string> failure;
    try {
        const TallyAddress address = co_await tallyAddress(globals);
        veltrix::TallyClient client(address.host, address.port);
        // Asked first, so that a TallyPrime that does not answer is reported as such and not as a
        // missing company.
        if (!co_await client.isRunning())
            throw veltrix::TallyException(client.notAnsweringMessage());
        const std::optional<std::string> version = co_await client.version();
        const std::vector<TallyCompanyInfo> open = co_await client.companies();
        // The match is exact, including upper and lower case, on either name or GUID; the first
        // hit wins.
        const auto found = std::find_if(open.begin(), open.end(), [&](const TallyCompanyInfo &c) {
            return c.name == companyName || c.guid == companyName;
        });
        if (found == open.end())
            throw veltrix::TallyException(kNotOpen);
        const TallyCompanyInfo info = *found;

        // A relative path counts from the current directory. mkpath also creates missing parents
        // and succeeds when the folder exists. As it comes after the lookup, a mistyped company
        // leaves no empty folder behind.
        const QDir out(QString::fromStdString(outPath));
        if (!QDir().mkpath(out.path()))
            throw WriteError("Cannot create the folder " + outPath + ".");
        {
            const std::string path = out.filePath(QStringLiteral("company.json")).toStdString();
            // Neither the opening nor the writing is checked separately: a failed stream stays
            // failed, so the one test after close() covers all three steps.
            std::ofstream file(path, std::ios::binary | std::ios::trunc);
            file << dumpJson(toJson(info)) << '\n';
            file.close(); // flushes: a full disk fails here, not in the destructor
            if (!file)
                throw cannotWrite(path);
        }

        // Each object is handed to the next one: store, client, repository, sync. Declared in this
        // order, they are destroyed in reverse, so none outlives what it was given.
        veltrix::MemoryTokenStore refusing;
        refusing.setFailing(true);
        veltrix::ApiClient nowhere(refusing, QUrl(QStringLiteral("http://127.0.0.1:9/api/v1")));
        DryRunRepository repository(nowhere, out);
        veltrix::TallySync sync(client, repository);

        // Progress goes to standard error, which leaves standard output with only the summary.
        ProgressView view(std::cerr, ProgressView::stderrIsTerminal());
        const std::string name = printable(info.name);
        // Takes the view by reference and the name by copy; the view stays in this coroutine's
        // frame until the sync has ended.
        const veltrix::ProgressCallback onProgress = [&view, name](const veltrix::TallySyncProgress &p) {
            view.show(name, p);
        };
        const TallyCompany done = co_await sync.sync(info, true, onProgress, version);

        // The stub list the sync compared against, read the same way.
        const std::string yearEnd = std::to_string(QDate::currentDate().year() + 1) + "-12-31";
        const std::vector<veltrix::TallyVoucherStub> stubs = veltrix::tally_xml::parseVoucherStubs(co_await client.exportRequest(
            veltrix::tally_xml::voucherStubsRequest(info.name, info.booksFrom.value_or(kDefaultBooksFrom), yearEnd)));
        writeArray(out, "voucher-stubs.json", stubs);
        // Ends the progress line before the summary is printed, so that the two do not share a
        // line on a terminal.
        view.done();

        std::cout << "Exported " << name << " to " << printable(outPath) << ": " << done.ledgerCount << " ledgers, "
                  << done.stockItemCount << " stock items, " << done.voucherCount << " vouchers in "
                  << repository.months() << " months, " << stubs.size() << " voucher stubs.\n";
    } catch (...) {
        // Rethrows the current exception to sort it by type. TallyException comes first so that
        // its message() is used; WriteError and the other standard exceptions give what().
        try {
            throw;
        } catch (const veltrix::TallyException &e) {
            failure = e.message();
        } catch (const std::exception &e) {
            failure = e.what();
        }
    }
    if (failure) {
        std::cerr << *failure << '\n';
        co_return ExitCode::Failure;
    }
    co_return ExitCode::Success;
}

} // namespace veltrixctl
