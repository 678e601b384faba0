#pragma once

// An in-memory stand-in for the service's Tally endpoints the home screen calls
// directly: the outbox of each company, "send again", "discard" and unlink.
// Every answer waits one turn of the event loop, as a real request would.

#include "core/api_client.h"
#include "core/api_exception.h"
#include "core/token_store.h"
#include "data/repositories/tally_repository.h"

#include <QCoroTimer>
#include <QTimer>

#include <map>
#include <string>
#include <vector>

namespace veltrix::hometest {

class FakeTallyRepository final : public TallyRepository {
public:
    FakeTallyRepository() : TallyRepository(m_api) { }

    std::map<std::string, std::vector<TallyOutboxRow>> outboxes;
    bool failLoads = false;
    bool failActions = false;
    int loads = 0;
    int delayMs = 0;
    std::vector<std::string> actions; // "retry row", "discard row", "unlink company"

    QCoro::Task<std::vector<TallyOutboxRow>> outbox(std::string companyId) override
    {
        ++loads;
        co_await answerLater();
        if (failLoads)
            throw ApiException("The service cannot be reached.", std::nullopt, true);
        // A copy: QCoro 0.8 moves from an lvalue given to co_return.
        std::vector<TallyOutboxRow> rows = outboxes[companyId];
        co_return rows;
    }

    QCoro::Task<void> retryVoucher(std::string companyId, std::string rowId) override
    {
        actions.push_back("retry " + rowId);
        co_await answerLater();
        if (failActions)
            throw ApiException("The voucher could not be sent again.");
        for (TallyOutboxRow &row : outboxes[companyId])
            if (row.id == rowId)
                row.status = "queued";
    }

    QCoro::Task<void> discardVoucher(std::string companyId, std::string rowId) override
    {
        actions.push_back("discard " + rowId);
        co_await answerLater();
        if (failActions)
            throw ApiException("The voucher could not be discarded.");
        std::erase_if(outboxes[companyId], [&](const TallyOutboxRow &row) { return row.id == rowId; });
    }

    QCoro::Task<void> unlink(std::string companyId) override
    {
        actions.push_back("unlink " + companyId);
        co_await answerLater();
        if (failActions)
            throw ApiException("The company could not be removed.");
    }

    QCoro::Task<std::vector<TallyCompany>> companies() override
    {
        co_await answerLater();
        std::vector<TallyCompany> list = linked;
        co_return list;
    }

    std::vector<TallyCompany> linked;

private:
    QCoro::Task<> answerLater()
    {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(delayMs);
        co_await timer;
    }

    MemoryTokenStore m_tokens;
    ApiClient m_api{m_tokens, QUrl(QStringLiteral("http://127.0.0.1:1/api/v1"))};
};

} // namespace veltrix::hometest
