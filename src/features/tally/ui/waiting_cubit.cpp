/*
 * Holds the outbox rows of one company, fetches them on request and signals a change only when the
 * answer differs from what it holds. A shared alive flag, cleared by close() and by the
 * destructor, outlives the object and tells a load that comes back late to leave it alone.
 */
#include "features/tally/ui/waiting_cubit.h"

#include "core/api_exception.h"
#include "core/service_log.h"
#include "data/repositories/tally_repository.h"

namespace veltrix {

namespace {

// These are the fields the waiting texts and buttons are made from; one shown there but not
// compared here would change without a redraw.
bool sameRows(const std::vector<TallyOutboxRow> &a, const std::vector<TallyOutboxRow> &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const TallyOutboxRow &x = a[i];
        const TallyOutboxRow &y = b[i];
        if (x.id != y.id || x.action != y.action || x.status != y.status || x.total != y.total || x.error != y.error
            || x.voucher.voucherType != y.voucher.voucherType || x.voucher.date != y.voucher.date
            || x.voucher.number != y.voucher.number || x.voucher.party != y.voucher.party)
            return false;
    }
    return true;
}

} // namespace

WaitingCubit::WaitingCubit(TallyRepository &repository, std::string companyId, QObject *parent)
    : QObject(parent), m_repository(repository), m_companyId(std::move(companyId))
{
}

WaitingCubit::~WaitingCubit()
{
    close();
}

void WaitingCubit::close()
{
    *m_alive = false;
}

QCoro::Task<> WaitingCubit::load()
{
    // The holder may be gone when the answer comes: keep only the flag.
    const std::shared_ptr<bool> alive = m_alive;
    std::vector<TallyOutboxRow> rows;
    try {
        rows = co_await m_repository.outbox(m_companyId);
    } catch (...) {
        // A failed load keeps the list as it was; the next load tries again.
        qCWarning(lcService).noquote() << "Waiting vouchers not loaded:"
                                       << QString::fromStdString(ApiException::fromCurrent().message());
        co_return;
    }
    // The flag is tested first: once it is false, m_rows may no longer exist.
    if (!*alive || sameRows(rows, m_rows))
        co_return;
    // Stored before the signal, so that a slot calling rows() gets the new list.
    m_rows = std::move(rows);
    Q_EMIT rowsChanged(m_rows);
}

} // namespace veltrix
