/*
 * Carries out the sync and deliver commands, each as a coroutine that yields the process exit
 * code. Both start with prepare, which reads the options, opens a Connector and picks the
 * companies, and then go through those companies one by one. The Connector holds the connector
 * lock until the Request that owns it is destroyed at the end of the command. Failures within a
 * company become text through failureOf, so the loop goes on to the next company and the exit code
 * reports the failure at the end. Results go to standard output, progress and errors to standard
 * error.
 */
#include "sync_commands.h"

#include "command.h"
#include "command_frame.h"
#include "connector_setup.h"
#include "progress_view.h"
#include "text_table.h"

#include "core/api_exception.h"
#include "data/models/app_user.h"
#include "features/tally/gateway/tally_client.h"
#include "features/tally/sync/connector_lock_io.h"
#include "features/tally/sync/tally_sync.h"
#include "features/tally/sync/veltrix_cubit.h"

#include <algorithm>
#include <iostream>

namespace veltrixctl {

// The extern declaration in the included header gives this constant external linkage; a const at
// namespace scope would otherwise be visible in this file only. --company and --force are read in
// prepare, so a change there must be repeated in this text.
const char *const kSyncUsage = "Usage: veltrixctl sync [--company GUID] [--force] [--tally HOST:PORT] [--api-url URL]\n"
                               "\n"
                               "Syncs the companies open in TallyPrime with the billing service, as the\n"
                               "program's window does: for each open company that the settings do not leave\n"
                               "out, the vouchers waiting in its outbox go into TallyPrime first, then the\n"
                               "company is copied to the service (only what changed since its last sync).\n"
                               "Uses the signed-in account, or the token in VELTRIX_TOKEN. Progress goes to\n"
                               "standard error; one line per company to standard output.\n"
                               "\n"
                               "Options:\n"
                               "  --company GUID     only this company, synced even when TallyPrime's\n"
                               "                     counters have not moved (as the window's Sync action)\n"
                               "  --force            sync even companies whose counters have not moved\n"
                               "  --tally HOST:PORT  where TallyPrime listens (default: the saved settings)\n"
                               "  --api-url URL      the service's address (alias --api)\n"
                               "  -h, --help         show this help\n"
                               "\n"
                               "Exit status: 0 when every company synced, 1 when something failed or\n"
                               "whether TallyPrime took a voucher is not known yet (the reason is printed on\n"
                               "standard error; also when another connector on this PC holds the sync lock\n"
                               "or the lock file cannot be used), 2 for a wrong command line.\n";

const char *const kDeliverUsage = "Usage: veltrixctl deliver [--company GUID] [--tally HOST:PORT] [--api-url URL]\n"
                                  "\n"
                                  "Writes the vouchers waiting in the service's outbox into TallyPrime, for each\n"
                                  "open company that is linked on the service and not left out by the settings,\n"
                                  "never twice, and reports each outcome to the service. As in the program, a\n"
                                  "company that took vouchers is synced again afterwards.\n"
                                  "Uses the signed-in account, or the token in VELTRIX_TOKEN.\n"
                                  "\n"
                                  "Options:\n"
                                  "  --company GUID     only this company\n"
                                  "  --tally HOST:PORT  where TallyPrime listens (default: the saved settings)\n"
                                  "  --api-url URL      the service's address (alias --api)\n"
                                  "  -h, --help         show this help\n"
                                  "\n"
                                  "Exit status: 0 when every company was served, 1 when something failed or\n"
                                  "whether TallyPrime took a voucher is not known yet (the reason is printed on\n"
                                  "standard error), 2 for a wrong command line.\n";

namespace {

using veltrix::TallyCompany;
using veltrix::TallyCompanyInfo;

// Vouchers per upload, as in the program.
constexpr int kBatchSize = 200;

// Thrown as Refusal while the connector is opened or the companies are chosen, so prepare turns
// them into an exit code before any company is touched.
const char *const kNotAllowed = "This account may not connect TallyPrime. Sign in with an owner's or accountant's account.";
const char *const kLockedElsewhere = "Another connector on this PC is syncing Tally. Try again when it has finished, or close it.";
const char *const kNotOpen = "That company is not open in Tally. Open it in TallyPrime, then sync.";
const char *const kExcluded = "That company is not synced: the settings leave it out.";

// What a sync or delivery needs, checked in the order the program checks it.
struct Connector {
    std::unique_ptr<Backend> backend;
    veltrix::VeltrixSettings settings;
    // Null until createConnectorLock has run, and again when another connector holds the lock. A
    // lock left here counts as held, which is what the destructor relies on.
    std::unique_ptr<veltrix::ConnectorLock> lock;
    std::unique_ptr<veltrix::TallyClient> client;
    std::optional<std::string> version;
    // open and linked are snapshots taken once in openConnector; a company first linked by a sync
    // during the run is not added to linked.
    std::vector<TallyCompanyInfo> open;
    std::vector<TallyCompany> linked;

    // Needs spelling out because declaring the deleted copy constructor suppresses the implicit
    // default one. Without copies or moves, a Connector is passed on by unique_ptr and its lock is
    // released once.
    Connector() = default;
    Connector(const Connector &) = delete;
    Connector &operator=(const Connector &) = delete;
    ~Connector()
    {
        if (lock)
            lock->release();
    }

    std::optional<TallyCompany> linkedFor(const std::string &guid) const
    {
        // GUIDs are compared exactly and the match is returned as a copy. An empty result means
        // the company is not yet linked on the service, so there is no id to deliver its vouchers
        // with.
        const auto it = std::find_if(linked.begin(), linked.end(), [&](const TallyCompany &c) { return c.guid == guid; });
        return it == linked.end() ? std::nullopt : std::optional(*it);
    }
};

// A signed-in account that may connect, this PC's lock, TallyPrime running and
// its open companies, the companies linked on the service. Throws a sentence.
QCoro::Task<std::unique_ptr<Connector>> openConnector(GlobalOptions globals, QUrl apiUrl,
                                                      std::unique_ptr<veltrix::TokenStore> tokens)
{
    // Held by unique_ptr from the start: when a later step throws, the Connector is destroyed and
    // its destructor releases a lock already taken, for example when TallyPrime does not answer.
    auto connector = std::make_unique<Connector>();
    connector->backend = co_await openBackend(std::move(apiUrl), std::move(tokens));
    connector->settings = savedSettings(*connector->backend->prefs);

    const std::optional<veltrix::AppUser> user = co_await connector->backend->auth->restore();
    if (!user)
        throw Refusal(kNotSignedIn);
    if (!veltrix::tallyAllowedFor(&*user))
        throw Refusal(kNotAllowed);

    connector->lock = veltrix::createConnectorLock();
    if (!connector->lock->tryAcquire()) {
        // The destructor releases any lock it finds, so the pointer has to be cleared before the
        // throw.
        connector->lock.reset(); // not ours to release
        throw Refusal(kLockedElsewhere);
    }

    const TallyAddress address = tallyAddress(globals, connector->settings);
    connector->client = std::make_unique<veltrix::TallyClient>(address.host, address.port);
    if (!co_await connector->client->isRunning())
        throw veltrix::TallyException(connector->client->notAnsweringMessage());
    connector->version = co_await connector->client->version();
    connector->open = co_await connector->client->companies();
    connector->linked = co_await connector->backend->tally->companies();
    co_return connector;
}

// The open companies to serve: the one asked for, or all that the settings keep.
std::vector<TallyCompanyInfo> chosen(const Connector &connector, const std::optional<std::string> &guid)
{
    // With A and B open and B excluded, no GUID gives A and a printed line for B; asking for B
    // throws kExcluded, and asking for C, which is not open, throws kNotOpen. Without a GUID an
    // empty result is not an error: the callers print a message for it.
    std::vector<TallyCompanyInfo> companies;
    for (const TallyCompanyInfo &company : connector.open) {
        if (guid && company.guid != *guid)
            continue;
        if (connector.settings.isExcluded(company.guid)) {
            if (guid)
                throw Refusal(kExcluded);
            std::cout << printable(company.name) << ": left out by the settings\n";
            continue;
        }
        companies.push_back(company);
    }
    if (guid && companies.empty())
        throw Refusal(kNotOpen);
    return companies;
}

// Filled in by prepare through a reference. It lives in the command's coroutine frame, so the
// connector and its lock last as long as the loop over the companies.
struct Request {
    std::optional<std::string> company;
    bool force = false;
    std::unique_ptr<Connector> connector;
    std::vector<TallyCompanyInfo> companies; // to serve
};

// Reads the options, then opens the connector and picks the companies. Gives
// the exit code, having said why, when either goes wrong.
QCoro::Task<std::optional<int>> prepare(const char *command, GlobalOptions globals, std::vector<std::string> args,
                                        bool takesForce, Request &request)
{
    QUrl apiUrl;
    std::unique_ptr<veltrix::TokenStore> tokens;
    try {
        Arguments arguments(std::move(args));
        request.company = arguments.value("--company");
        if (request.company && request.company->empty())
            throw UsageError("--company needs a GUID");
        // For deliver, --force is not taken out of the arguments, so expectNoMore finds it left
        // over.
        if (takesForce)
            request.force = arguments.flag({"--force"});
        arguments.expectNoMore();
        apiUrl = apiBaseUrl(globals);
        tokens = tokenSource();
    } catch (const UsageError &e) {
        co_return usageError(command, e.what());
    }
    // failureOf gives back what went wrong as a value, or nothing on success. The lambda can
    // capture by reference because prepare stays suspended, with its locals alive, until the work
    // is done. It moves tokens away, so it can run only once.
    if (const auto failure = co_await failureOf([&]() -> QCoro::Task<> {
            request.connector = co_await openConnector(globals, apiUrl, std::move(tokens));
            request.companies = chosen(*request.connector, request.company);
        }))
        co_return reportFailure(*failure);
    co_return std::nullopt;
}

// Singular only for exactly 1: "1 voucher", but "0 vouchers" and "2 vouchers".
std::string vouchersOnService(const TallyCompany &company)
{
    return std::to_string(company.voucherCount) + (company.voucherCount == 1 ? " voucher" : " vouchers") + " on the service";
}

std::string writtenIntoTally(std::int64_t sent)
{
    return std::to_string(sent) + (sent == 1 ? " voucher" : " vouchers") + " written into TallyPrime";
}

// "Payment of 01/07/2024, Sales 12 of 02/07/2024 and Journal 3 of 03/07/2024"
std::string listed(const std::vector<std::string> &vouchers)
{
    std::string list;
    for (std::size_t i = 0; i < vouchers.size(); ++i) {
        // For three vouchers, i = 1 gets ", " and i = 2 gets " and " because 2 + 1 equals the
        // size; a single voucher gets no separator.
        if (i > 0)
            list += i + 1 == vouchers.size() ? " and " : ", ";
        list += printable(vouchers[i]);
    }
    return list;
}

// "Whether Tally took Payment of 01/07/2024 and Sales 12 of 02/07/2024 is not
// known yet; they are checked at the next attempt."
std::string notKnownYet(const std::vector<std::string> &vouchers)
{
    const bool one = vouchers.size() == 1;
    return "Whether Tally took " + listed(vouchers) + " is not known yet; " + (one ? "it is" : "they are")
           + " checked at the next attempt.";
}

// Vouchers in TallyPrime whose success the service did not hear of.
std::string notToldYet(const std::vector<std::string> &vouchers, bool sessionEnded)
{
    if (sessionEnded)
        return "Tally has " + listed(vouchers)
               + ", but your session has ended, so the service has not been told yet; sign in again and it is told "
                 "at the next attempt.";
    return "Tally has " + listed(vouchers) + ", but the service has not been told yet; it is told at the next attempt.";
}

// Says on standard error what of a delivery is still open; true when anything is.
bool sayWhatIsOpen(const std::string &name, const veltrix::TallyOutboxReport &report)
{
    // Both lists can be non-empty, and then both lines are printed. name is expected to have gone
    // through printable already; listed does that for the vouchers.
    if (!report.unreported.empty())
        std::cerr << name << ": " << notToldYet(report.unreported, report.sessionEnded) << '\n';
    if (!report.unsettled.empty())
        std::cerr << name << ": " << notKnownYet(report.unsettled) << '\n';
    return !report.unreported.empty() || !report.unsettled.empty();
}

} // namespace

QCoro::Task<int> runSync(GlobalOptions globals, std::vector<std::string> args)
{
    Request request;
    if (const auto code = co_await prepare("sync", globals, std::move(args), true, request))
        co_return *code;
    const std::unique_ptr<Connector> &connector = request.connector;
    const std::vector<TallyCompanyInfo> &companies = request.companies;

    ProgressView view(std::cerr, ProgressView::stderrIsTerminal());
    bool allSynced = true;
    for (const TallyCompanyInfo &info : companies) {
        const std::string name = printable(info.name);
        // Keeps the message of the latest step, from the outbox or the sync, for the result line
        // further down. The callback holds it by reference, so it must not be used beyond this
        // pass of the loop.
        std::string lastStep;
        const veltrix::ProgressCallback onProgress = [&view, &lastStep, name](const veltrix::TallySyncProgress &p) {
            lastStep = p.message;
            view.show(name, p);
        };
        // The company row's Sync action forces, as does --force.
        const bool force = request.force || request.company.has_value();
        const std::optional<TallyCompany> linked = connector->linkedFor(info.guid);
        veltrix::TallySync sync(*connector->client, *connector->backend->tally, kBatchSize);

        // Stays default when the company is not linked or sendOutbox throws, because the
        // assignment happens only when that call returns.
        veltrix::TallyOutboxReport outbox;
        std::optional<TallyCompany> company;
        // As in the program, a failed outbox step does not keep the company
        // from being synced; it is still a failure of the run.
        std::optional<std::string> outboxError;
        if (linked) {
            outboxError = co_await failureOf(
                [&]() -> QCoro::Task<> { outbox = co_await sync.sendOutbox(info, linked->id, onProgress); });
        }
        const std::int64_t sent = outbox.sent;
        // company is assigned only once sync.sync has returned, so it may be read only where error
        // is empty.
        const std::optional<std::string> error = co_await failureOf([&]() -> QCoro::Task<> {
            // A voucher just written into TallyPrime moved its counters: sync in full.
            company = co_await sync.sync(info, force || sent > 0, onProgress, connector->version);
        });
        // Must come before the messages below, which would otherwise continue on the bar's line.
        view.done();
        if (outboxError) {
            allSynced = false;
            std::cerr << name << ": " << *outboxError << '\n';
        }
        if (error) {
            allSynced = false;
            std::cerr << name << ": " << *error << '\n';
        } else {
            // The step's exact text decides the wording, so rewording that message changes this
            // line. With two vouchers sent and 120 on the service, it reads "NAME: synced, 120
            // vouchers on the service; 2 vouchers written into TallyPrime".
            std::string line = name + ": " + (lastStep == "Up to date" ? "up to date, " : "synced, ")
                               + vouchersOnService(*company);
            if (sent > 0)
                line += "; " + writtenIntoTally(sent);
            std::cout << line << '\n';
        }
        // Not a success either: these may or may not be in TallyPrime already,
        // or the service has not heard that they are.
        if (sayWhatIsOpen(name, outbox))
            allSynced = false;
    }
    // Reached only without --company, since chosen throws when a requested company is not found.
    // The run still counts as a success.
    if (companies.empty())
        std::cout << "No company to sync is open in TallyPrime.\n";
    co_return allSynced ? ExitCode::Success : ExitCode::Failure;
}

QCoro::Task<int> runDeliver(GlobalOptions globals, std::vector<std::string> args)
{
    Request request;
    if (const auto code = co_await prepare("deliver", globals, std::move(args), false, request))
        co_return *code;
    const std::unique_ptr<Connector> &connector = request.connector;
    const std::vector<TallyCompanyInfo> &companies = request.companies;

    ProgressView view(std::cerr, ProgressView::stderrIsTerminal());
    bool allServed = true;
    bool anyLinked = false;
    for (const TallyCompanyInfo &info : companies) {
        const std::string name = printable(info.name);
        const std::optional<TallyCompany> linked = connector->linkedFor(info.guid);
        // Delivery needs the service's id for the company. A missing link is not a failure and
        // leaves the exit code alone.
        if (!linked) {
            std::cout << name << ": not linked on the service yet; nothing to deliver\n";
            continue;
        }
        anyLinked = true;
        const veltrix::ProgressCallback onProgress = [&view, name](const veltrix::TallySyncProgress &p) {
            view.show(name, p);
        };
        veltrix::TallySync sync(*connector->client, *connector->backend->tally, kBatchSize);

        veltrix::TallyOutboxReport outbox;
        std::optional<TallyCompany> company;
        // One failureOf covers both steps, so a failed delivery skips the sync, unlike in runSync.
        // When the sync fails instead, outbox is already filled and sayWhatIsOpen still reports
        // what is open.
        const std::optional<std::string> error = co_await failureOf([&]() -> QCoro::Task<> {
            outbox = co_await sync.sendOutbox(info, linked->id, onProgress);
            if (outbox.sent > 0)
                company = co_await sync.sync(info, true, onProgress, connector->version);
        });
        const std::int64_t sent = outbox.sent;
        view.done();
        if (error) {
            allServed = false;
            std::cerr << name << ": " << *error << '\n';
        } else {
            // With nothing sent this gives "0 vouchers written into TallyPrime"; the sync part is
            // added only when vouchers were sent, as company is empty otherwise.
            std::string line = name + ": " + writtenIntoTally(sent);
            if (company)
                line += "; synced, " + vouchersOnService(*company);
            std::cout << line << '\n';
        }
        // Not a success: these may or may not be in TallyPrime already, or the
        // service has not heard that they are.
        if (sayWhatIsOpen(name, outbox))
            allServed = false;
    }
    if (!anyLinked && companies.empty())
        std::cout << "No company to deliver to is open in TallyPrime.\n";
    co_return allServed ? ExitCode::Success : ExitCode::Failure;
}

} // namespace veltrixctl
