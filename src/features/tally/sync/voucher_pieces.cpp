/*
 * Turns voucher counts per day into export ranges in a single pass. The last element of the result
 * is the open piece: days add to its count, and its end date stays provisional until the next
 * piece opens or the input runs out.
 */
#include "features/tally/sync/voucher_pieces.h"

#include <QDate>

#include <algorithm>

namespace veltrix {

namespace {

QDate dateOf(const std::string &text)
{
    return QDate::fromString(QString::fromStdString(text), Qt::ISODate);
}

std::string textOf(const QDate &date)
{
    return date.toString(Qt::ISODate).toStdString();
}

} // namespace

std::vector<VoucherPiece> planVoucherPieces(const std::vector<VoucherDay> &days, std::size_t budget)
{
    budget = std::max<std::size_t>(budget, 1);
    std::vector<VoucherPiece> pieces;
    std::string month; // YYYY-MM of the open piece
    for (const VoucherDay &day : days) {
        const QDate date = dateOf(day.date);
        if (!date.isValid() || day.vouchers == 0)
            continue;
        const std::string dayMonth = day.date.substr(0, 7);
        // month starts empty, so the first usable day always opens a piece and the budget check
        // below has one to look at.
        if (dayMonth != month) {
            if (!pieces.empty()) {
                const QDate start = dateOf(pieces.back().from);
                pieces.back().to = textOf(QDate(start.year(), start.month(), start.daysInMonth()));
                pieces.back().endsMonth = true;
            }
            month = dayMonth;
            pieces.push_back({textOf(QDate(date.year(), date.month(), 1)), day.date, 0, false});
        } else if (pieces.back().vouchers + day.vouchers > budget) {
            // The open piece ends the day before this one.
            pieces.back().to = textOf(date.addDays(-1));
            // With a budget of 100, 60 vouchers on the 3rd and 50 on the 10th give one piece from
            // the 1st to the 9th and another from the 10th.
            pieces.push_back({day.date, day.date, 0, false});
        }
        pieces.back().vouchers += day.vouchers;
    }
    if (!pieces.empty()) {
        const QDate start = dateOf(pieces.back().from);
        pieces.back().to = textOf(QDate(start.year(), start.month(), start.daysInMonth()));
        pieces.back().endsMonth = true;
    }
    return pieces;
}

} // namespace veltrix
