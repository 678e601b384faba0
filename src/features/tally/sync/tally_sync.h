#pragma once

#include "data/models/tally.h"
#include "features/tally/gateway/tally_company_info.h"

#include <QCoro/QCoroTask>
#include <QDateTime>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace veltrix {

class TallyClient;
class TallyRepository;

using ProgressCallback = std::function<void(const TallySyncProgress &)>;
using Clock = std::function<QDateTime()>;

// One company's conversation between TallyPrime and the service: a sync or an
// outbox delivery. Made for one operation; the client and repository it is
// given must outlive it.
class TallySync {
public:
    // Vouchers are read from TallyPrime in runs of days holding at most
    // `pieceBudget` changed vouchers (a single day holding more is read alone).
    static constexpr std::size_t kPieceBudget = 2000;

    TallySync(TallyClient &tally, TallyRepository &repository, int batchSize = 200, Clock clock = {},
              std::size_t pieceBudget = kPieceBudget);

    // Copies the company to the service and returns it as the service holds it
    // afterwards. A failure after linking is reported to the service first,
    // then raised unchanged.
    QCoro::Task<TallyCompany> sync(TallyCompanyInfo info, bool force, ProgressCallback onProgress,
                                   std::optional<std::string> version);

    // Writes the company's claimed outbox vouchers into TallyPrime, never twice,
    // and reports each outcome.
    QCoro::Task<TallyOutboxReport> sendOutbox(TallyCompanyInfo info, std::string companyId,
                                              ProgressCallback onProgress = {});

    // The closing-stock dates of one company: month ends from the financial year
    // before the current one (or from the books' start), then today.
    static std::vector<std::string> stockValueDates(const std::string &from, const std::string &today);

private:
    QCoro::Task<TallyCompany> syncLinked(const TallyCompanyInfo &info, const TallyCompany &company,
                                         const ProgressCallback &report, const std::optional<std::string> &version);
    QCoro::Task<std::vector<TallyStockValue>> readStockValues(const std::string &company, const std::string &from,
                                                              const std::string &today,
                                                              const std::function<void(double)> &onFraction);
    // What TallyPrime made of one claim, to be reported to the service.
    struct OutboxOutcome {
        bool ok = false; // TallyPrime has the voucher
        std::optional<std::string> error; // why not, when not
        std::optional<std::string> masterId;
    };
    // Writes one claim into TallyPrime (or finds it there); throws when
    // TallyPrime's outcome is not known.
    QCoro::Task<OutboxOutcome> deliverOne(const TallyCompanyInfo &info, const TallyOutboxClaim &claim);

    TallyClient &m_tally;
    TallyRepository &m_repository;
    int m_batchSize;
    std::size_t m_pieceBudget;
    Clock m_clock;
};

} // namespace veltrix
