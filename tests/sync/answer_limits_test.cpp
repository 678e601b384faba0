// Answers that never end and answers that trickle, from both sides: each kind
// of call reads no further than its bound and waits no longer than its
// deadline, and says so in the sentence of its kind.

#include "sync/sync_harness.h"

#include "core/api_exception.h"
#include "features/tally/gateway/tally_exception.h"
#include "features/tally/gateway/tally_xml.h"
#include "features/tally/sync/tally_sync.h"

#include <gtest/gtest.h>

#include <functional>

using namespace veltrix;
using namespace veltrix::synctest;
using namespace std::chrono_literals;

namespace {

constexpr std::int64_t kMiB = std::int64_t{1} << 20;
// What the two sockets' buffers hold besides what the client read.
constexpr std::int64_t kSocketSlack = 32 * kMiB;

class AnswerLimits : public StandInsTest {
protected:
    TallyCompanyInfo newCompany()
    {
        static int next = 0;
        tsim::CompanyPlan plan;
        plan.index = next++;
        plan.name = "Limits Books " + std::to_string(plan.index);
        plan.vouchers = 40;
        plan.months = 2;
        plan.booksFrom = 20240401;
        return openCompany(tally->port(), addCompany(*tally, plan));
    }

    // The sentence a call fails with, or "done".
    static std::string outcome(const std::function<void()> &call)
    {
        try {
            call();
            return "done";
        } catch (const TallyException &e) {
            return e.message();
        } catch (...) {
            return ApiException::fromCurrent().message();
        }
    }
};

struct FloodRow {
    const char *name;
    std::function<void(tsim::TallySimServer &, ssim::ServiceSimServer &)> arm;
    std::function<std::string()> call;
    std::string said;
    std::int64_t bound;
};

} // namespace

// A chunked answer without end (half a gigabyte here; 3 GiB took veltrixctl
// past 5 GB): the service's list of companies, its answer to linking a
// company, TallyPrime's running probe. Each call fails with its sentence as
// soon as the answer passes its bound, having read no further.
TEST_F(AnswerLimits, AnEndlessAnswerIsReadNoFurtherThanItsBound)
{
    constexpr std::int64_t kFlood = 512 * kMiB;
    const TallyCompanyInfo info = newCompany();
    const FloodRow rows[] =
        {
            {"CompaniesList",
             [](auto &, auto &service) {
        service.armFault({.endpoint = "companies", .kind = ssim::FaultKind::Flood, .bytes = kFlood});
             },
             [this] { return outcome([&] { runTask(session->repository.companies()); }); },
             "The server's answer was larger than 64 MB, so it was not read. Please try again; if it keeps happening, "
             "report this message.",
             64 * kMiB},
            {"Link",
             [](auto &, auto &service) {
        service.armFault({.endpoint = "link", .kind = ssim::FaultKind::Flood, .bytes = kFlood});
             },
             [this, &info] { return outcome([&] { runTask(session->repository.link(info, std::nullopt)); }); },
             "The server's answer was larger than 4 MB, so it was not read. Please try again; if it keeps happening, "
             "report this message.",
             4 * kMiB},
                   {"TallyRunningProbe",
                    [](auto &tally, auto &) {
        tally.addFault({.kind = "running", .action = tsim::FaultAction::Flood, .bytes = kFlood});
                    },
                    [] {
        const auto client = tallyClient(tally->port());
        return std::string(runTask(client->isRunning()) ? "running" : "not running");
                   },
                   "not running", 64 * 1024},
                   };
    for (const FloodRow &row : rows) {
        SCOPED_TRACE(row.name);
        const std::int64_t before = tally->floodedBytes() + service->floodedBytes();
        row.arm(*tally, *service);
        EXPECT_EQ(row.call(), row.said);
        const std::int64_t sent = tally->floodedBytes() + service->floodedBytes() - before;
        EXPECT_GT(sent, 0) << "no flood";
        EXPECT_LT(sent, row.bound + kSocketSlack) << "read on past the bound";
    }
}

// Answers that trickle in a byte at a time never fall silent for as long as
// the receive timeout (a link answer so held a sync at "Linking company" for
// 400 s). Each kind's deadline, short here, ends them with the sentence of a
// timeout: the service's, TallyPrime's for an export, for a request sent to it
// (an import's way), and the running probe's "not running".
TEST_F(AnswerLimits, ATrickledAnswerEndsAtItsDeadline)
{
    const TallyCompanyInfo info = newCompany();
    ApiClient api(session->tokens, QUrl(QString::fromStdString(service->baseUrl())),
                  ApiTimeouts{.connect = 5s, .receive = 5s, .recordDeadline = 1s, .listDeadline = 1s, .uploadDeadline = 1s});
    TallyRepository repository(api);
    TallyClientOptions options = quickTally();
    options.deadline = 1s;
    options.runningDeadline = 300ms;
    const auto client = tallyClient(tally->port(), options);

    struct Row {
        const char *name;
        std::function<void()> arm;
        std::function<void()> call;
        std::string said;
    };
    const Row rows[] =
        {
            {"LinkInASync",
             [&] { service->armFault({.endpoint = "link", .kind = ssim::FaultKind::Trickle, .interval = 20ms}); },
             [&] {
        TallySync sync(*client, repository);
        runTask(sync.sync(info, true, {}, std::nullopt));
             },
             "The server took too long to answer. Please try again."},
            {"TallyExport",
             [&] { tally->addFault({.kind = "KivCompanies", .action = tsim::FaultAction::Trickle, .delayMs = 5}); },
             [&] { runTask(client->companies()); }, "Tally took too long to answer. Try again when it is not busy."},
            {"SentToTally",
             [&] { tally->addFault({.kind = "version", .action = tsim::FaultAction::Trickle, .delayMs = 10}); },
             [&] { runTask(client->send(tally_xml::versionRequest())); },
             "Could not send to Tally (TallyPrime's answer took longer than 1 second)."},
            {"TallyRunningProbe",
             [&] { tally->addFault({.kind = "running", .action = tsim::FaultAction::Trickle, .delayMs = 10}); },
             [&] {
        if (!runTask(client->isRunning()))
            throw TallyException("not running");
             },
             "not running"},
              };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        row.arm();
        EXPECT_EQ(outcome(row.call), row.said);
        tally->clearFaults();
        service->clearFaults();
    }
}
