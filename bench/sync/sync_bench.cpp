// A first sync of a big company, then a re-sync after one voucher changed,
// against the stand-in TallyPrime and billing service on loopback.
//
// The stand-ins run in a child process forked before anything else starts, so
// this process holds the connector alone: its CPU time (all its threads, from
// getrusage) and its peak resident memory
// (VmHWM, reset through /proc/self/clear_refs before each phase) are the
// connector's. The main thread's own CPU time is shown beside it.
//
// The same run then fetches every answer the first sync read, one at a time,
// and times decoding and parsing them alone (thread CPU time): the floor that
// the whole sync is compared with.
//
// Each company size runs in a process of its own (so one size's heap does not
// count in the next one's peak), --runs times (5 unless told: the stand-ins
// share the two cores and figures move from run to run); a table at the end
// puts the sizes side by side, each figure the median of its runs, with the
// lowest and highest of the two ratios.
// By default: 100,000 vouchers over 12 months and over 48 months.
//
// While the first sync runs, a 5 ms timer on the same (UI) thread records how
// late each of its ticks comes: the longest stall a window would show, with
// the median and 99th percentile. --busiest-day N moves N of the vouchers onto
// one day in the middle of the books (a company with one huge day).
//
//     sync_bench [--vouchers 100000 --months 12] [--busiest-day 0] [--ledgers 5000] [--items 2000]
//                [--runs 5] [--no-resync 1] [--no-floor 1]

#include "cpu_clock.h"
#include "service_sim_server.h"
#include "tally_sim/tally_sim_server.h"

#include "core/api_client.h"
#include "core/token_store.h"
#include "data/repositories/tally_repository.h"
#include "features/tally/gateway/tally_client.h"
#include "features/tally/gateway/tally_master_parsers.h"
#include "features/tally/gateway/tally_requests.h"
#include "features/tally/gateway/tally_voucher_parsers.h"
#include "features/tally/gateway/tally_xml.h"
#include "features/tally/sync/tally_sync.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDate>
#include <QTimer>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace {

using namespace veltrix;
using Json = nlohmann::json;

struct Options {
    int vouchers = 100000;
    int ledgers = 5000;
    int items = 2000;
    int months = 12;
    int runs = 5;
    int busiestDay = 0; // vouchers moved onto one day; 0 leaves the books as generated
    bool resync = true;
    bool floor = true; // decoding and parsing alone, for the CPU ratio
    bool chosenSize = false; // --vouchers or --months given: that size alone
};

struct Ports {
    int tally = 0;
    int tallyControl = 0;
    int service = 0;
    int serviceControl = 0;
    std::string token;
    std::string companyGuid;
};

// ---- the stand-ins, in the child ----

// Brings the generated books up to the asked numbers of ledgers and items by
// copying existing customers and items under new names.
void topUp(tally_sim::Company &company, const Options &options)
{
    const tally_sim::Ledger *customer = nullptr;
    for (const tally_sim::Ledger &ledger : company.ledgers) {
        if (!ledger.gstin.empty() && !ledger.bills.empty()) {
            customer = &ledger;
            break;
        }
    }
    const tally_sim::Ledger model = customer ? *customer : company.ledgers.back();
    for (int n = 1; static_cast<int>(company.ledgers.size()) < options.ledgers; ++n) {
        tally_sim::Ledger ledger = model;
        ledger.name = model.name + " " + std::to_string(n);
        ledger.ids = {};
        for (tally_sim::OpeningBill &bill : ledger.bills)
            bill.name += "/" + std::to_string(n);
        company.addLedger(std::move(ledger));
    }
    const tally_sim::StockItem item = company.items.back();
    for (int n = 1; static_cast<int>(company.items.size()) < options.items; ++n) {
        tally_sim::StockItem copy = item;
        copy.name = item.name + " " + std::to_string(n);
        copy.ids = {};
        company.addItem(std::move(copy));
    }
}

[[noreturn]] void runStandIns(const Options &options, int toParent, int fromParent)
{
    tally_sim::TallySimOptions tallyOptions;
    tallyOptions.books.companies = 1;
    tallyOptions.books.vouchers = options.vouchers;
    tallyOptions.books.months = options.months;
    // The books end this month: a sync reads up to the end of next year, so
    // books running into later years would leave vouchers out of the figures.
    const QDate from = QDate::currentDate().addMonths(1 - options.months);
    tallyOptions.books.booksFrom = from.year() * 10000 + from.month() * 100 + 1;
    tally_sim::TallySimServer tally(tallyOptions);
    std::string guid;
    tally.modify([&](tally_sim::Books &books) {
        tally_sim::Company &company = *books.companies.front();
        topUp(company, options);
        guid = company.guid;
        if (options.busiestDay > 0) {
            // Every k-th voucher by date moves to the middle one's day.
            const std::vector<std::uint32_t> byDate = company.byDate();
            const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(options.busiestDay), byDate.size());
            const tally_sim::Date day = company.vouchers[byDate[byDate.size() / 2]].date;
            const std::size_t step = std::max<std::size_t>(1, byDate.size() / std::max<std::size_t>(1, n));
            for (std::size_t i = 0, moved = 0; i < byDate.size() && moved < n; i += step, ++moved) {
                tally_sim::Voucher voucher = company.vouchers[byDate[i]];
                voucher.date = day;
                company.alterVoucher(byDate[i], std::move(voucher));
            }
        }
    });
    tally.start();

    service_sim::ServiceSimOptions serviceOptions;
    serviceOptions.passwordIterations = 1000;
    service_sim::ServiceSimServer service(serviceOptions);
    service.start();
    service_sim::NewAccount owner;
    owner.email = "owner@bench.test";
    owner.password = "bench password 1";
    owner.fullName = "Bench Owner";
    owner.firmName = "Bench Traders";
    service.createAccount(owner);
    const std::string token = service.issueToken(owner.email, std::chrono::hours(24));

    std::ostringstream line;
    line << tally.port() << ' ' << tally.controlPort() << ' ' << service.port() << ' ' << service.controlPort() << ' '
         << token << ' ' << guid << '\n';
    const std::string text = line.str();
    if (write(toParent, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        _exit(1);
    char byte;
    while (read(fromParent, &byte, 1) > 0) {
    } // until the parent is done
    service.stop();
    tally.stop();
    _exit(0);
}

// ---- measuring, in the parent ----

pid_t g_standIns = 0; // the child running both stand-ins

// CPU seconds the stand-ins' process has used so far (all its threads).
double standInsCpuSeconds()
{
    std::ifstream stat("/proc/" + std::to_string(g_standIns) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i) // state ... cmajflt: fields 3 to 13
        fields >> skip;
    double user = 0;
    double system = 0;
    fields >> user >> system;
    return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The peak resident size starts again from the current one, after the heap
// has given back what earlier phases freed (else their leftovers would count
// as this phase's).
void resetPeakMemory()
{
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

long statusKb(const char *key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(std::string(key).size()));
    }
    return -1;
}

template <typename T>
T run(QCoro::Task<T> task)
{
    std::exception_ptr failure;
    std::optional<T> result;
    QCoro::waitFor([](QCoro::Task<T> inner, std::optional<T> &out, std::exception_ptr &error) -> QCoro::Task<void> {
        try {
            out = co_await std::move(inner);
        } catch (...) {
            error = std::current_exception();
        }
    }(std::move(task), result, failure));
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*result);
}

Json getJson(httplib::Client &client, const std::string &path)
{
    const auto reply = client.Get(path);
    if (!reply || reply->status != 200)
        throw std::runtime_error("control request failed: " + path);
    return Json::parse(reply->body);
}

std::string countsText(const Json &counts)
{
    std::string text;
    std::int64_t total = 0;
    for (const auto &[kind, count] : counts.items()) {
        text += (text.empty() ? "" : ", ") + kind + " " + std::to_string(count.get<std::int64_t>());
        total += count.get<std::int64_t>();
    }
    return std::to_string(total) + " (" + text + ")";
}

// The service's repository, with the CPU time spent in its calls counted
// (building and sending the bodies, reading the answers).
class TimedRepository final : public TallyRepository {
public:
    using TallyRepository::TallyRepository;
    double cpu = 0;
    double wall = 0; // waiting on the service included
    std::vector<double> uploadSeconds; // wall time of each voucher upload

    QCoro::Task<TallyCompany> link(TallyCompanyInfo info, std::optional<std::string> version) override
    {
        const double t0 = bench::processCpuSeconds();
        const double wall0 = bench::wallSeconds();
        TallyCompany company = co_await TallyRepository::link(std::move(info), std::move(version));
        wall += bench::wallSeconds() - wall0;
        cpu += bench::processCpuSeconds() - t0;
        co_return company;
    }
    QCoro::Task<void> putMasters(std::string id, std::vector<TallyLedger> ledgers, std::vector<TallyStockItem> items,
                                 std::vector<TallyStockValue> values) override
    {
        const double t0 = bench::processCpuSeconds();
        const double wall0 = bench::wallSeconds();
        co_await TallyRepository::putMasters(std::move(id), std::move(ledgers), std::move(items), std::move(values));
        wall += bench::wallSeconds() - wall0;
        cpu += bench::processCpuSeconds() - t0;
    }
    QCoro::Task<std::int64_t> postVouchers(std::string id, std::vector<TallyVoucher> vouchers) override
    {
        const double t0 = bench::processCpuSeconds();
        const double wall0 = bench::wallSeconds();
        const std::int64_t count = co_await TallyRepository::postVouchers(std::move(id), std::move(vouchers));
        uploadSeconds.push_back(bench::wallSeconds() - wall0);
        wall += bench::wallSeconds() - wall0;
        cpu += bench::processCpuSeconds() - t0;
        co_return count;
    }
    QCoro::Task<TallyCompany> syncDone(std::string id, std::int64_t altMstId, std::int64_t altVchId,
                                       std::int64_t syncedAlterId, std::optional<std::string> version) override
    {
        const double t0 = bench::processCpuSeconds();
        const double wall0 = bench::wallSeconds();
        TallyCompany company = co_await TallyRepository::syncDone(std::move(id), altMstId, altVchId, syncedAlterId,
                                                                  std::move(version));
        wall += bench::wallSeconds() - wall0;
        cpu += bench::processCpuSeconds() - t0;
        co_return company;
    }
};

// A 5 ms timer on the calling thread, recording how late each tick comes: the
// longest time the event loop was kept from the window.
class StallProbe {
public:
    StallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const double now = bench::wallSeconds();
            const double cpu = bench::threadCpuSeconds();
            const double late = std::max(0.0, now - m_last - 0.005);
            m_lateness.push_back(late);
            // A stall is this thread's work, or the two shared cores busy
            // elsewhere: the thread's own CPU time over it tells which.
            m_longestWork = std::max(m_longestWork, cpu - m_lastCpu);
            double &work = m_workByStage[stage];
            work = std::max(work, cpu - m_lastCpu);
            if (late > m_longest) {
                m_longest = late;
                m_longestOwnCpu = cpu - m_lastCpu;
            }
            m_lastCpu = cpu;
            double &worst = m_worstByStage[stage];
            worst = std::max(worst, late);
            m_last = now;
        });
    }
    void start()
    {
        m_lateness.clear();
        m_longest = 0;
        m_longestOwnCpu = 0;
        m_longestWork = 0;
        m_last = bench::wallSeconds();
        m_lastCpu = bench::threadCpuSeconds();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    std::string stage; // what the sync last reported; stalls are kept per stage
    // The UI thread's own CPU time over the longest stall, ms.
    double longestOwnCpu() const { return m_longestOwnCpu * 1000.0; }
    // The most CPU time the thread spent between two ticks, ms: its longest
    // stretch of work, whatever else ran on the cores meanwhile.
    double longestWork() const { return m_longestWork * 1000.0; }
    const std::map<std::string, double> &worstByStage() const { return m_worstByStage; }
    const std::map<std::string, double> &workByStage() const { return m_workByStage; }
    // Lateness in ms at the given share (0.5, 0.99, 1.0) of the ticks.
    double percentile(double share) const
    {
        if (m_lateness.empty())
            return 0;
        std::vector<double> sorted = m_lateness;
        std::sort(sorted.begin(), sorted.end());
        const auto at = static_cast<std::size_t>(share * static_cast<double>(sorted.size() - 1) + 0.5);
        return sorted[std::min(at, sorted.size() - 1)] * 1000.0;
    }

private:
    QTimer m_timer;
    std::vector<double> m_lateness;
    std::map<std::string, double> m_worstByStage;
    std::map<std::string, double> m_workByStage;
    double m_last = 0;
    double m_lastCpu = 0;
    double m_longest = 0;
    double m_longestOwnCpu = 0;
    double m_longestWork = 0;
};

struct Phase {
    double stallP50 = 0; // ms
    double stallP99 = 0;
    double stallMax = 0;
    double stallMaxOwnCpu = 0; // the UI thread's CPU time within the longest stall
    double longestWork = 0; // the most CPU time the UI thread spent between two ticks
    std::map<std::string, double> stallByStage; // longest, ms
    std::map<std::string, double> workByStage; // longest stretch of the thread's own CPU, ms
    double cpu = 0;
    double mainThreadCpu = 0;
    double wall = 0;
    double serviceCalls = 0;
    double serviceWall = 0;
    double standInsCpu = 0;
    long startKb = 0;
    std::vector<std::pair<std::string, double>> stages; // wall seconds each
    double medianUpload = 0; // seconds; 0 without uploads
    std::size_t uploads = 0;
    long peakKb = 0;
    long faults = 0; // minor page faults
    Json tallyRequests;
    Json serviceRequests;
    TallyCompany company;
};

Phase measuredSync(TallySync &sync, TimedRepository &repository, const TallyCompanyInfo &info,
                   const std::optional<std::string> &version, httplib::Client &tallyControl, httplib::Client &serviceControl)
{
    repository.cpu = 0;
    repository.wall = 0;
    repository.uploadSeconds.clear();
    tallyControl.Delete("/requests");
    serviceControl.Delete("/control/requests");
    resetPeakMemory();
    Phase phase;
    phase.startKb = statusKb("VmRSS:");
    const double cpu0 = bench::processCpuSeconds();
    const double thread0 = bench::threadCpuSeconds();
    const double wall0 = bench::wallSeconds();
    const double standIns0 = standInsCpuSeconds();
    const long faults0 = bench::minorFaults();
    StallProbe probe;
    // Wall time per stage the sync reports: where a slow peer shows.
    double stageStart = wall0;
    const auto progress = [&](const TallySyncProgress &p) {
        if (phase.stages.empty() || phase.stages.back().first != p.message) {
            const double now = bench::wallSeconds();
            if (!phase.stages.empty())
                phase.stages.back().second = now - stageStart;
            phase.stages.emplace_back(p.message, 0.0);
            stageStart = now;
            probe.stage = p.message;
        }
    };
    probe.start();
    phase.company = run(sync.sync(info, false, progress, version));
    probe.stop();
    phase.wall = bench::wallSeconds() - wall0;
    phase.stallP50 = probe.percentile(0.5);
    phase.stallP99 = probe.percentile(0.99);
    phase.stallMax = probe.percentile(1.0);
    phase.stallMaxOwnCpu = probe.longestOwnCpu();
    phase.longestWork = probe.longestWork();
    for (const auto &[stage, worst] : probe.worstByStage())
        phase.stallByStage[stage] = worst * 1000.0;
    for (const auto &[stage, work] : probe.workByStage())
        phase.workByStage[stage] = work * 1000.0;
    if (!phase.stages.empty())
        phase.stages.back().second = wall0 + phase.wall - stageStart;
    phase.mainThreadCpu = bench::threadCpuSeconds() - thread0;
    phase.standInsCpu = standInsCpuSeconds() - standIns0;
    phase.cpu = bench::processCpuSeconds() - cpu0;
    phase.faults = bench::minorFaults() - faults0;
    phase.serviceCalls = repository.cpu;
    phase.serviceWall = repository.wall;
    phase.peakKb = statusKb("VmHWM:");
    std::vector<double> uploads = repository.uploadSeconds;
    phase.uploads = uploads.size();
    if (!uploads.empty()) {
        std::nth_element(uploads.begin(), uploads.begin() + static_cast<std::ptrdiff_t>(uploads.size() / 2), uploads.end());
        phase.medianUpload = uploads[uploads.size() / 2];
    }
    phase.tallyRequests = getJson(tallyControl, "/requests")["counts"];
    phase.serviceRequests = getJson(serviceControl, "/control/requests");
    return phase;
}

// Decoding and parsing alone, of the answers the first sync read: each answer
// is fetched again (not timed), then decoded and parsed (timed).
struct Floor {
    double cpu = 0;
    double fetchWall = 0; // the stand-in making and sending the answers
    std::int64_t bytes = 0;
    int answers = 0;
    long faults = 0; // minor page faults while decoding and parsing
};

// Every answer the first sync read, each handed to `parse` as it comes.
template <typename Read>
void forEachAnswer(const TallyCompanyInfo &info, const Read &read);

Floor decodeAndParseFloor(httplib::Client &tally, const TallyCompanyInfo &info)
{
    Floor floor;
    forEachAnswer(info, [&](const std::string &request, const auto &parse) {
        const double wall0 = bench::wallSeconds();
        const auto reply = tally.Post("/", request, "text/xml; charset=utf-8");
        floor.fetchWall += bench::wallSeconds() - wall0;
        if (!reply || reply->status != 200)
            throw std::runtime_error("the stand-in TallyPrime did not answer");
        floor.bytes += static_cast<std::int64_t>(reply->body.size());
        ++floor.answers;
        const double t0 = bench::threadCpuSeconds();
        const long faults0 = bench::minorFaults();
        TallyDocument document = tally_xml::parseTally(tally_xml::decodeTally(reply->body));
        parse(document);
        floor.cpu += bench::threadCpuSeconds() - t0;
        floor.faults += bench::minorFaults() - faults0;
    });
    return floor;
}

// The same answers read through TallyClient (receiving included), process CPU.
double throughClient(TallyClient &client, const TallyCompanyInfo &info)
{
    double cpu = 0;
    forEachAnswer(info, [&](const std::string &request, const auto &parse) {
        const double t0 = bench::processCpuSeconds();
        TallyDocument document = run(client.exportRequest(request));
        parse(document);
        cpu += bench::processCpuSeconds() - t0;
    });
    return cpu;
}

template <typename Read>
void forEachAnswer(const TallyCompanyInfo &info, const Read &read)
{
    namespace tx = tally_xml;
    const auto timed = [&](const std::string &request, const auto &parse) { read(request, parse); };
    const auto fetch = [](const std::string &request) { return request; };

    const std::string &name = info.name;
    const QDate todayDate = QDate::currentDate();
    const std::string today = todayDate.toString(Qt::ISODate).toStdString();
    const std::string from = info.booksFrom.value_or("1990-04-01");
    const std::string yearEnd = std::to_string(todayDate.year() + 1) + "-12-31";

    tx::ParentMap groups;
    timed(fetch(tx::groupsRequest(name)), [&](const TallyDocument &d) { groups = tx::parseParents(d, "GROUP"); });
    timed(fetch(tx::ledgersRequest(name)), [&](const TallyDocument &d) { tx::parseLedgers(d, groups); });
    timed(fetch(tx::stockItemsRequest(name, from, today)), [&](const TallyDocument &d) { tx::parseStockItems(d); });
    for (const std::string &date : TallySync::stockValueDates(from, today))
        timed(fetch(tx::stockValueRequest(name, from, date)), [&](const TallyDocument &d) { tx::parseStockValue(d); });
    tx::ParentMap types;
    timed(fetch(tx::voucherTypesRequest(name)),
          [&](const TallyDocument &d) { types = tx::parseParents(d, "VOUCHERTYPE"); });
    std::set<std::string> months;
    timed(fetch(tx::voucherStubsRequest(name, from, yearEnd)), [&](const TallyDocument &d) {
        for (const TallyVoucherStub &stub : tx::parseVoucherStubs(d)) {
            if (stub.date)
                months.insert(stub.date->substr(0, 7));
        }
    });
    for (const std::string &month : months) {
        const QDate start = QDate::fromString(QString::fromStdString(month + "-01"), Qt::ISODate);
        const std::string end = QDate(start.year(), start.month(), start.daysInMonth()).toString(Qt::ISODate).toStdString();
        timed(fetch(tx::vouchersRequest(name, month + "-01", end, std::nullopt)),
              [&](const TallyDocument &d) { tx::parseVouchers(d, types); });
    }
}

void report(const char *title, const Phase &phase)
{
    std::printf("%s\n", title);
    std::printf("  connector CPU (process) %8.2f s   main thread %6.2f s   wall %6.2f s\n", phase.cpu,
                phase.mainThreadCpu, phase.wall);
    std::printf("  of which service calls  %8.2f s (building, sending and reading the bodies); their wall %.2f s\n",
                phase.serviceCalls, phase.serviceWall);
    std::printf("  stand-ins' CPU meanwhile %7.2f s (both peers, on the same two cores)\n", phase.standInsCpu);
    std::printf("  UI thread stalls        p50 %.1f ms, p99 %.1f ms, longest %.1f ms (%.1f ms of it the thread's own CPU)\n",
                phase.stallP50, phase.stallP99, phase.stallMax, phase.stallMaxOwnCpu);
    std::printf("  longest UI thread work  %.1f ms of CPU between two ticks\n", phase.longestWork);
    std::string worst;
    for (const auto &[stage, ms] : phase.stallByStage)
        worst += (worst.empty() ? "" : ", ") + (stage.empty() ? std::string("(start)") : stage) + " "
                 + std::to_string(static_cast<int>(ms)) + " ms";
    std::printf("  longest stall per stage %s\n", worst.c_str());
    std::string work;
    for (const auto &[stage, ms] : phase.workByStage)
        work += (work.empty() ? "" : ", ") + (stage.empty() ? std::string("(start)") : stage) + " "
                + std::to_string(static_cast<int>(ms)) + " ms";
    std::printf("  longest work per stage  %s\n", work.c_str());
    std::printf("  voucher uploads         %8zu, median %.1f ms each\n", phase.uploads, phase.medianUpload * 1000.0);
    std::printf("  peak resident memory    %8.1f MB (resident at the start %.1f MB); %ld pages faulted in\n",
                static_cast<double>(phase.peakKb) / 1024.0, static_cast<double>(phase.startKb) / 1024.0, phase.faults);
    std::string stages;
    for (const auto &[stage, seconds] : phase.stages) {
        if (seconds >= 0.005)
            stages += (stages.empty() ? "" : ", ") + stage + " " + std::to_string(seconds).substr(0, 4) + " s";
    }
    std::printf("  wall per stage          %s\n", stages.c_str());
    std::printf("  requests to TallyPrime  %s\n", countsText(phase.tallyRequests).c_str());
    std::printf("  requests to the service %s\n", countsText(phase.serviceRequests).c_str());
    std::printf("  service holds %lld vouchers\n", static_cast<long long>(phase.company.voucherCount));
}

Options readOptions(int argc, char **argv)
{
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (name == "--vouchers" || name == "--months" || name == "--busiest-day")
            options.chosenSize = true;
        if (name == "--vouchers")
            options.vouchers = value;
        else if (name == "--ledgers")
            options.ledgers = value;
        else if (name == "--items")
            options.items = value;
        else if (name == "--months")
            options.months = value;
        else if (name == "--runs")
            options.runs = std::max(1, value);
        else if (name == "--busiest-day")
            options.busiestDay = value;
        else if (name == "--no-resync")
            options.resync = value == 0;
        else if (name == "--no-floor")
            options.floor = value == 0;
    }
    return options;
}

} // namespace

// What one company size gives, for the table at the end.
struct Summary {
    int vouchers = 0;
    int months = 0;
    Phase first;
    Phase resync;
    double floorCpu = 0;
};

// One company size, from the stand-ins' start to the floor; the summary goes
// to `resultFd` as one line.
int runSize(int argc, char **argv, const Options &options, int resultFd)
{
    int up[2];
    int down[2];
    if (pipe(up) != 0 || pipe(down) != 0)
        return 1;
    const pid_t child = fork();
    if (child == 0) {
        close(up[0]);
        close(down[1]);
        runStandIns(options, up[1], down[0]);
    }
    close(up[1]);
    close(down[0]);
    g_standIns = child;

    std::string line;
    char c;
    while (read(up[0], &c, 1) == 1 && c != '\n')
        line += c;
    Ports ports;
    std::istringstream(line) >> ports.tally >> ports.tallyControl >> ports.service >> ports.serviceControl
        >> ports.token >> ports.companyGuid;
    if (ports.tally == 0) {
        std::fprintf(stderr, "sync_bench: the stand-ins did not start\n");
        return 1;
    }

    int status = 0;
    {
        QCoreApplication app(argc, argv);
        httplib::Client tallyHttp("127.0.0.1", ports.tally);
        tallyHttp.set_read_timeout(600);
        httplib::Client tallyControl("127.0.0.1", ports.tallyControl);
        httplib::Client serviceControl("127.0.0.1", ports.serviceControl);

        MemoryTokenStore tokens(ports.token);
        ApiClient api(tokens, QUrl(QStringLiteral("http://127.0.0.1:%1/api/v1").arg(ports.service)));
        TimedRepository repository(api);
        TallyClient client("127.0.0.1", ports.tally);

        try {
            const std::optional<std::string> version = run(client.version());
            TallyCompanyInfo info = run(client.companies()).front();
            std::printf("Company: %s, %d vouchers, %d ledgers, %d stock items over %d months\n\n", info.name.c_str(),
                        options.vouchers, options.ledgers, options.items, options.months);

            TallySync first(client, repository);
            const Phase initial = measuredSync(first, repository, info, version, tallyControl, serviceControl);
            report("First sync", initial);

            Phase resync;
            if (options.resync) {
                // One voucher of a middle month changes in TallyPrime.
                const QDate middle = QDate::currentDate().addMonths(-options.months / 2);
                const std::string monthStart = QDate(middle.year(), middle.month(), 1).toString(Qt::ISODate).toStdString();
                const std::string monthEnd =
                    QDate(middle.year(), middle.month(), middle.daysInMonth()).toString(Qt::ISODate).toStdString();
                const Json listed = getJson(tallyControl, "/companies/" + ports.companyGuid + "/vouchers?from=" + monthStart
                                                              + "&to=" + monthEnd + "&limit=1");
                const std::string voucher = listed["vouchers"][0]["guid"].get<std::string>();
                tallyControl.Put("/companies/" + ports.companyGuid + "/vouchers/" + voucher,
                                 R"({"narration": "Changed after the first sync"})", "application/json");
                info = run(client.companies()).front();

                TallySync again(client, repository);
                resync = measuredSync(again, repository, info, version, tallyControl, serviceControl);
                std::printf("\n");
                report("Re-sync after one voucher changed", resync);
            }

            Floor floor;
            if (options.floor) {
                floor = decodeAndParseFloor(tallyHttp, info);
                std::printf("\nDecoding and parsing the first sync's %d answers alone (%.1f MB): %.2f s CPU, %ld pages "
                            "faulted in\n",
                            floor.answers, static_cast<double>(floor.bytes) / 1e6, floor.cpu, floor.faults);
                std::printf("The stand-in TallyPrime making and sending them, one at a time: %.2f s wall\n", floor.fetchWall);
                std::printf("The same answers through TallyClient (receiving included): %.2f s CPU\n",
                            throughClient(client, info));
                std::printf("First sync CPU / decode+parse CPU: %.2f\n", initial.cpu / floor.cpu);
            }
            std::fflush(stdout);
            char summary[512];
            const int length = std::snprintf(
                summary, sizeof summary, "%d %d %f %f %f %ld %zu %f %f %f %ld %zu %f %f %f %f %f\n", options.vouchers,
                options.months, initial.wall, initial.cpu, initial.medianUpload, initial.peakKb, initial.uploads,
                resync.wall, resync.cpu, resync.medianUpload, resync.peakKb, resync.uploads, floor.cpu,
                initial.stallP50, initial.stallP99, initial.stallMax, initial.longestWork);
            if (length <= 0 || write(resultFd, summary, static_cast<std::size_t>(length)) != length)
                status = 1;
        } catch (const std::exception &e) {
            std::fprintf(stderr, "sync_bench: %s\n", e.what());
            status = 1;
        }
    }
    close(down[1]);
    waitpid(child, nullptr, 0);
    return status;
}

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

void printTable(const std::vector<std::vector<Summary>> &sizes)
{
    std::printf("\n%-26s", "");
    for (const std::vector<Summary> &runs : sizes)
        std::printf(" %11d/%-3d", runs.front().vouchers, runs.front().months);
    std::printf("   (vouchers/months; median of each size's runs)\n");
    const auto values = [](const std::vector<Summary> &runs, const auto &value) {
        std::vector<double> out;
        for (const Summary &s : runs)
            out.push_back(static_cast<double>(value(s)));
        return out;
    };
    const auto row = [&](const char *title, const auto &value, const char *format) {
        std::printf("%-26s", title);
        for (const std::vector<Summary> &runs : sizes)
            std::printf(format, median(values(runs, value)));
        std::printf("\n");
    };
    const auto range = [&](const char *title, const auto &value) {
        std::printf("%-26s", title);
        for (const std::vector<Summary> &runs : sizes) {
            const std::vector<double> v = values(runs, value);
            std::printf("     %5.2f..%-5.2f", *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
        }
        std::printf("\n");
    };
    const auto wallPerCpu = [](const Summary &s) { return s.first.wall / s.first.cpu; };
    const auto cpuPerFloor = [](const Summary &s) { return s.first.cpu / s.floorCpu; };
    std::printf("%-26s", "runs");
    for (const std::vector<Summary> &runs : sizes)
        std::printf(" %15zu", runs.size());
    std::printf("\n");
    row(
        "first sync wall (s)", [](const Summary &s) { return s.first.wall; }, " %15.2f");
    row(
        "first sync CPU (s)", [](const Summary &s) { return s.first.cpu; }, " %15.2f");
    row("  wall / CPU", wallPerCpu, " %15.2f");
    range("    lowest..highest", wallPerCpu);
    row(
        "  decode+parse alone (s)", [](const Summary &s) { return s.floorCpu; }, " %15.2f");
    row("  CPU / decode+parse", cpuPerFloor, " %15.2f");
    range("    lowest..highest", cpuPerFloor);
    row(
        "  UI stall p50 (ms)", [](const Summary &s) { return s.first.stallP50; }, " %15.1f");
    row(
        "  UI stall p99 (ms)", [](const Summary &s) { return s.first.stallP99; }, " %15.1f");
    row(
        "  longest UI stall (ms)", [](const Summary &s) { return s.first.stallMax; }, " %15.1f");
    row(
        "  longest UI work (ms)", [](const Summary &s) { return s.first.longestWork; }, " %15.1f");
    row(
        "  median upload (ms)", [](const Summary &s) { return s.first.medianUpload * 1000.0; }, " %15.1f");
    row(
        "  peak memory (MB)", [](const Summary &s) { return static_cast<double>(s.first.peakKb) / 1024.0; }, " %15.1f");
    row(
        "re-sync wall (s)", [](const Summary &s) { return s.resync.wall; }, " %15.2f");
    row(
        "re-sync CPU (s)", [](const Summary &s) { return s.resync.cpu; }, " %15.2f");
    row(
        "  peak memory (MB)", [](const Summary &s) { return static_cast<double>(s.resync.peakKb) / 1024.0; }, " %15.1f");
}

} // namespace

int main(int argc, char **argv)
{
    const Options given = readOptions(argc, argv);
    std::vector<Options> sizes;
    if (given.chosenSize) {
        sizes.push_back(given);
    } else {
        for (const int months : {12, 48}) {
            Options options = given;
            options.months = months;
            sizes.push_back(options);
        }
    }

    std::vector<std::vector<Summary>> summaries;
    int status = 0;
    for (const Options &options : sizes) {
        std::vector<Summary> runs;
        for (int run = 1; run <= options.runs; ++run) {
            std::printf("==== %d vouchers over %d months, run %d of %d\n", options.vouchers, options.months, run,
                        options.runs);
            std::fflush(stdout);
            int results[2];
            if (pipe(results) != 0)
                return 1;
            const pid_t child = fork();
            if (child == 0) {
                close(results[0]);
                _exit(runSize(argc, argv, options, results[1]));
            }
            close(results[1]);
            std::string line;
            char c;
            while (read(results[0], &c, 1) == 1 && c != '\n')
                line += c;
            close(results[0]);
            int childStatus = 0;
            waitpid(child, &childStatus, 0);
            Summary s;
            std::istringstream in(line);
            in >> s.vouchers >> s.months >> s.first.wall >> s.first.cpu >> s.first.medianUpload >> s.first.peakKb
                >> s.first.uploads >> s.resync.wall >> s.resync.cpu >> s.resync.medianUpload >> s.resync.peakKb
                >> s.resync.uploads >> s.floorCpu >> s.first.stallP50 >> s.first.stallP99 >> s.first.stallMax
                >> s.first.longestWork;
            if (!in || !WIFEXITED(childStatus) || WEXITSTATUS(childStatus) != 0) {
                std::fprintf(stderr, "sync_bench: the run of %d vouchers over %d months failed\n", options.vouchers,
                             options.months);
                status = 1;
                continue;
            }
            runs.push_back(s);
            std::printf("\n");
        }
        if (!runs.empty())
            summaries.push_back(std::move(runs));
    }
    if (!summaries.empty())
        printTable(summaries);
    return status;
}
