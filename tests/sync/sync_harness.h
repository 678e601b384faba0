#pragma once

// What the sync engine's integration tests share: both stand-ins on loopback,
// the connector's service side signed in to the stand-in service, a repository
// that records what the engine asks of the service, a tap between the
// connector and the stand-in TallyPrime, and the form the service should hold
// of books the stand-in TallyPrime keeps (worked out from the books
// themselves, never through the connector's parsers).

// The stand-ins first: Qt's keyword macros (slots) would garble their headers.
#include "service_sim_server.h"
#include "tally_sim/tally_sim_server.h"

#include "core/api_client.h"
#include "core/token_store.h"
#include "data/repositories/tally_repository.h"
#include "features/tally/gateway/tally_client.h"
#include "support/await_task.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDateTime>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace veltrix::synctest {

using test::runTask;
namespace tsim = veltrix::tally_sim;
namespace ssim = veltrix::service_sim;


inline constexpr const char *kOwner = "owner@veltrix.test";

// The stand-in TallyPrime with no books: each test adds the companies it needs.
std::unique_ptr<tsim::TallySimServer> startTallySim();
// The stand-in service with one firm and its owner (kOwner).
std::unique_ptr<ssim::ServiceSimServer> startServiceSim();

// Adds a generated company to the books, open; returns its name.
std::string addCompany(tsim::TallySimServer &sim, tsim::CompanyPlan plan);

// Timeouts short enough that a test of a silent TallyPrime ends quickly, long
// enough for the biggest export the tests make, also under the sanitizers.
TallyClientOptions quickTally();
std::unique_ptr<TallyClient> tallyClient(std::uint16_t port, TallyClientOptions options = quickTally());
// The company as the connector's companies probe reads it.
TallyCompanyInfo openCompany(std::uint16_t port, const std::string &name);

// The service's side of the engine: a TallyRepository that records every call
// (operation and, for uploads, how many records) and how many calls were in
// flight at once, then makes the real request.
class RecordingRepository final : public TallyRepository {
public:
    struct Call {
        std::string op;
        std::size_t size = 0;
    };

    using TallyRepository::TallyRepository;

    std::vector<Call> calls;
    int inFlight = 0;
    int maxInFlight = 0; // companies() is left out: the list is loaded beside a sync

    std::vector<std::string> ops() const;
    std::size_t count(const std::string &op) const;
    void clear()
    {
        calls.clear();
        maxInFlight = 0;
    }

    QCoro::Task<std::vector<TallyCompany>> companies() override;
    QCoro::Task<TallyCompany> link(TallyCompanyInfo info, std::optional<std::string> tallyVersion) override;
    QCoro::Task<void> unlink(std::string companyId) override;
    QCoro::Task<void> putMasters(std::string companyId, std::vector<TallyLedger> ledgers,
                                 std::vector<TallyStockItem> stockItems, std::vector<TallyStockValue> stockValues) override;
    QCoro::Task<std::int64_t> postVouchers(std::string companyId, std::vector<TallyVoucher> vouchers) override;
    QCoro::Task<std::int64_t> prune(std::string companyId, std::vector<std::string> keep) override;
    QCoro::Task<TallyCompany> syncDone(std::string companyId, std::int64_t altMstId, std::int64_t altVchId,
                                       std::int64_t syncedAlterId, std::optional<std::string> tallyVersion) override;
    QCoro::Task<void> syncFailed(std::string companyId, std::string error) override;
    QCoro::Task<std::vector<TallyOutboxClaim>> claimOutbox(std::string companyId) override;
    QCoro::Task<void> reportOutbox(std::string companyId, std::string rowId, bool ok,
                                   std::optional<std::string> error = std::nullopt,
                                   std::optional<std::string> masterId = std::nullopt) override;

private:
    class Flight;
};

// A signed-in connector's way to the service: token, API client, repository.
struct ServiceSession {
    explicit ServiceSession(ssim::ServiceSimServer &service, const std::string &email = kOwner);

    MemoryTokenStore tokens;
    ApiClient api;
    RecordingRepository repository;
};

// A loopback HTTP hop between the connector and the stand-in TallyPrime that
// keeps the request texts and may rewrite the answers (the stand-in must then
// answer in UTF-8).
class TallyTap {
public:
    explicit TallyTap(std::uint16_t target);
    ~TallyTap();
    TallyTap(const TallyTap &) = delete;
    TallyTap &operator=(const TallyTap &) = delete;

    std::uint16_t port() const { return m_port; }
    void setRewrite(std::function<std::string(std::string)> rewrite);
    std::vector<std::string> requests() const;
    void clearRequests();

private:
    std::uint16_t m_target;
    std::uint16_t m_port = 0;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::function<std::string(std::string)> m_rewrite;
};

// ---- What the service should hold of a company of the stand-in's books ----

// Every live ledger, stock item and voucher in the service's JSON form, keyed by
// ledger name, item name and voucher GUID. `from` and `today` are the sync's
// dates (YYYY-MM-DD).
std::map<std::string, OrderedJson> expectedLedgers(const tsim::Company &company);
std::map<std::string, OrderedJson> expectedStockItems(const tsim::Company &company, const std::string &from,
                                                      const std::string &today);
std::map<std::string, OrderedJson> expectedVouchers(const tsim::Company &company);
// The company's closing stock value on each date.
OrderedJson expectedStockValues(const tsim::Company &company, const std::string &from, const std::vector<std::string> &dates);

// Keys the service's records (a JSON array) by one of their fields.
std::map<std::string, OrderedJson> keyed(const OrderedJson &records, const std::string &key);
// The first difference between two JSON values (numbers equal within a
// thousandth of a paisa), as "path: expected X, got Y"; empty when equal.
std::string firstDifference(const OrderedJson &expected, const OrderedJson &actual, const std::string &path = "");
std::string firstDifference(const std::map<std::string, OrderedJson> &expected,
                            const std::map<std::string, OrderedJson> &actual);

// The company as the service holds it, found by its TallyPrime GUID (null when not linked).
OrderedJson serviceCompany(ssim::ServiceSimServer &service, const std::string &guid);

// A local date-time from "YYYY-MM-DD HH:MM".
QDateTime at(const char *text);

// Both stand-ins for a whole test suite and a signed-in session for each test;
// faults one test arms never reach the next.
class StandInsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        tally = startTallySim();
        service = startServiceSim();
    }
    static void TearDownTestSuite()
    {
        tally.reset();
        service.reset();
    }

    void SetUp() override
    {
        session = std::make_unique<ServiceSession>(*service);
        tally->clearFaults();
        service->clearFaults();
    }
    void TearDown() override
    {
        tally->clearFaults();
        service->clearFaults();
    }

    static inline std::unique_ptr<tsim::TallySimServer> tally;
    static inline std::unique_ptr<ssim::ServiceSimServer> service;
    std::unique_ptr<ServiceSession> session;
};

} // namespace veltrix::synctest
