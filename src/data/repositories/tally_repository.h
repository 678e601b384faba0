#pragma once

#include "data/models/tally.h"
#include "features/tally/gateway/tally_company_info.h"

#include <QCoroTask>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veltrix {

class ApiClient;

// The billing service's Tally endpoints. Knows paths, methods, bodies and answer
// shapes; keeps no state and decides nothing. Requests fail with ApiException;
// an answer whose records cannot be read fails with the reading's own error.
// Company and row ids go into the path as single percent-encoded segments.
// Operations are virtual so that the sync engine can be tested with a stand-in.
class TallyRepository {
public:
    explicit TallyRepository(ApiClient &api);
    virtual ~TallyRepository() = default;

    // The companies linked on the service, in the service's order.
    virtual QCoro::Task<std::vector<TallyCompany>> companies();
    // Links (or finds) the company on the service.
    virtual QCoro::Task<TallyCompany> link(TallyCompanyInfo info, std::optional<std::string> tallyVersion);
    virtual QCoro::Task<void> unlink(std::string companyId);
    virtual QCoro::Task<void> putMasters(std::string companyId, std::vector<TallyLedger> ledgers,
                                         std::vector<TallyStockItem> stockItems, std::vector<TallyStockValue> stockValues);
    // Gives the company's voucher count on the service after the upload.
    virtual QCoro::Task<std::int64_t> postVouchers(std::string companyId, std::vector<TallyVoucher> vouchers);
    // Deletes on the service every voucher whose GUID is not in `keep`; gives the new count.
    virtual QCoro::Task<std::int64_t> prune(std::string companyId, std::vector<std::string> keep);
    virtual QCoro::Task<TallyCompany> syncDone(std::string companyId, std::int64_t altMstId, std::int64_t altVchId,
                                               std::int64_t syncedAlterId, std::optional<std::string> tallyVersion);
    // Sends at most the first 1000 UTF-16 code units of `error`.
    virtual QCoro::Task<void> syncFailed(std::string companyId, std::string error);
    // The outbox vouchers this connector is now to write into TallyPrime, read
    // row by row: a row that cannot be read comes back with only its id and
    // `unreadable` set (one without a readable id is left out and named on the
    // debug console).
    virtual QCoro::Task<std::vector<TallyOutboxClaim>> claimOutbox(std::string companyId);
    virtual QCoro::Task<void> reportOutbox(std::string companyId, std::string rowId, bool ok,
                                           std::optional<std::string> error = std::nullopt,
                                           std::optional<std::string> masterId = std::nullopt);
    // The company's vouchers not yet in TallyPrime.
    virtual QCoro::Task<std::vector<TallyOutboxRow>> outbox(std::string companyId);
    virtual QCoro::Task<void> retryVoucher(std::string companyId, std::string rowId);
    virtual QCoro::Task<void> discardVoucher(std::string companyId, std::string rowId);

private:
    ApiClient &m_api;
};

} // namespace veltrix
