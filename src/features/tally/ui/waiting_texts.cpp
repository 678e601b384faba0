/*
 * Puts outbox rows into words, for the summary badges under a company and for the title, subtitle
 * and state of one entry, and decides which buttons an entry gets. The answers come from the row's
 * fields with no state kept, and the status strings compared here drive both wording and buttons.
 * A status unknown here counts as neither waiting nor refused, is shown as it came and can be
 * discarded.
 */
#include "features/tally/ui/waiting_texts.h"

#include <QDate>

#include <algorithm>

namespace veltrix {

namespace {

QString displayIsoDate(const std::string &iso)
{
    // Only the first ten characters are parsed, so "2024-03-05T10:30" becomes 05/03/2024; text
    // that gives no valid date, such as "2024-02-30", comes back whole.
    const QDate date = QDate::fromString(QString::fromStdString(iso).left(10), Qt::ISODate);
    return date.isValid() ? date.toString(QStringLiteral("dd/MM/yyyy")) : QString::fromStdString(iso);
}

QString actionLabel(const std::string &action)
{
    if (action == "cancel")
        return QStringLiteral("Cancel");
    if (action == "alter")
        return QStringLiteral("Change");
    // Any action other than the two above reads as a new voucher.
    return QStringLiteral("New");
}

} // namespace

bool waitingRefused(const TallyOutboxRow &row)
{
    return row.status == "failed";
}

bool canSendAgain(const TallyOutboxRow &row)
{
    return waitingRefused(row);
}

bool canDiscard(const TallyOutboxRow &row)
{
    return row.status != "sending";
}

bool waitingToGoIn(const TallyOutboxRow &row)
{
    return row.status == "pending_approval" || row.status == "queued" || row.status == "sending";
}

std::vector<StatusBadgeText> waitingSummary(const std::vector<TallyOutboxRow> &rows)
{
    // Each badge counts what its sentence says: a row the service rejected or
    // left in a state of its own is neither waiting nor refused by Tally.
    const auto refused = std::count_if(rows.begin(), rows.end(), waitingRefused);
    const auto waiting = std::count_if(rows.begin(), rows.end(), waitingToGoIn);
    // No status is in both groups, so this cannot fall below zero. Four rows, one failed, one
    // queued, one sending and one with an unknown status, give 4 - 1 - 2 = 1. The cast keeps the
    // subtraction signed.
    const auto other = static_cast<qsizetype>(rows.size()) - refused - waiting;
    std::vector<StatusBadgeText> badges;
    if (waiting > 0)
        badges.push_back({QString::number(waiting) + (waiting == 1 ? QStringLiteral(" entry") : QStringLiteral(" entries"))
                              + QStringLiteral(" waiting to go into Tally"),
                          ui::BadgeTone::info,
                          {}});
    if (refused > 0)
        badges.push_back(
            {QString::number(refused) + QStringLiteral(" refused by Tally: see why"), ui::BadgeTone::danger, {}});
    if (other > 0)
        badges.push_back(
            {QString::number(other) + QStringLiteral(" not going into Tally: see why"), ui::BadgeTone::neutral, {}});
    return badges;
}

QString waitingStateLabel(const std::string &status)
{
    if (status == "pending_approval")
        return QStringLiteral("waiting for approval");
    if (status == "queued")
        return QStringLiteral("waiting for the Tally PC");
    if (status == "sending")
        return QStringLiteral("being put into Tally");
    if (status == "failed")
        return QStringLiteral("refused by Tally");
    return QString::fromStdString(status);
}

QString waitingTitle(const TallyOutboxRow &row)
{
    // A new Sales voucher 12 for Acme reads "New Sales 12 · Acme"; a missing or empty number or
    // party leaves out its separator too.
    QString title = actionLabel(row.action) + u' ' + QString::fromStdString(row.voucher.voucherType);
    if (row.voucher.number && !row.voucher.number->empty())
        title += u' ' + QString::fromStdString(*row.voucher.number);
    if (row.voucher.party && !row.voucher.party->empty())
        title += QStringLiteral(" · ") + QString::fromStdString(*row.voucher.party);
    return title;
}

QString waitingSubtitle(const TallyOutboxRow &row, const MoneyFormat &formatMoney)
{
    QString subtitle = displayIsoDate(row.voucher.date) + QStringLiteral(" · ");
    if (row.action != "cancel")
        subtitle += formatMoney(row.total) + QStringLiteral(" · ");
    subtitle += waitingStateLabel(row.status);
    // An error text on a row that is not refused stays hidden.
    if (waitingRefused(row) && row.error && !row.error->empty())
        subtitle += QStringLiteral("\nTally: ") + QString::fromStdString(*row.error);
    return subtitle;
}

} // namespace veltrix
