#pragma once

// Dates and amounts as the connector shows them.
//   isoDate(QDate(2025, 3, 7))     "2025-03-07"
//   displayDate("2025-03-07")      "07/03/2025" (also from a date-time text)
//   formatMoney(1234567.5)         "₹ 12,34,567.50"

#include <QDate>
#include <QString>

namespace veltrix::ui {

QString isoDate(const QDate &date);
// An ISO date or date-time text as dd/MM/yyyy; a text that is neither comes back unchanged.
QString displayDate(const QString &isoText);
// Indian grouping, two decimals, "₹ " in front and "-" before that for a debt.
// Beyond the 15 significant digits a double holds, the digits are rounded to 15
// and the rest written as zeros, never as binary noise; NaN and infinity give "₹ —".
QString formatMoney(double amount);

} // namespace veltrix::ui
