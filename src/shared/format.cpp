/*
 * Turns dates and amounts into display text. Dates are parsed strictly and a text that fails is
 * handed back as it came, so displayDate can be called on unchecked input. Amounts are turned into
 * digits without their sign first; grouping, sign and currency mark are added to that text at the
 * end.
 */
#include "shared/format.h"

#include <QDateTime>

#include <cmath>
#include <cstdio>

namespace veltrix::ui {

namespace {

const QString rupee = QStringLiteral("\u20B9 ");

// "1234567" → "12,34,567": the last three digits, then groups of two.
QString indianGrouping(const QString &digits)
{
    if (digits.size() <= 3)
        return digits;
    QString head = digits.left(digits.size() - 3);
    QString grouped;
    // An odd number of leading digits starts with a single one: "123456" has the head "123", which
    // gives "1", then ",23", then ",456".
    const int firstGroup = head.size() % 2 == 0 ? 2 : 1;
    grouped += head.left(firstGroup);
    for (int i = firstGroup; i < head.size(); i += 2)
        grouped += QLatin1Char(',') + head.mid(i, 2);
    return grouped + QLatin1Char(',') + digits.right(3);
}

} // namespace

QString isoDate(const QDate &date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

QString displayDate(const QString &isoText)
{
    const QString text = isoText.trimmed();
    QDate date = QDate::fromString(text.left(10), Qt::ISODate);
    // The first ten characters being a date is not enough: a longer text must parse as a whole, so
    // "2025-03-07 abc" comes back unchanged, with its outer spaces too.
    if (!date.isValid() || (text.size() > 10 && !QDateTime::fromString(text, Qt::ISODateWithMs).isValid()))
        return isoText;
    if (text.size() > 10) {
        // A date-time with an offset is shown on the calendar of this PC.
        const QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
        // A text without an offset is already local. With one the day can move: 20:00 UTC on 7
        // March is 01:30 on 8 March at +05:30.
        if (moment.timeSpec() != Qt::LocalTime)
            date = moment.toLocalTime().date();
    }
    return date.toString(QStringLiteral("dd/MM/yyyy"));
}

QString formatMoney(double amount)
{
    if (!std::isfinite(amount))
        return rupee + QStringLiteral("\u2014");
    const double magnitude = std::fabs(amount);
    QString integerPart, fraction;
    if (magnitude < 1e13) {
        // 13 integer digits and 2 decimals stay within a double's 15 exact digits.
        const QString fixed = QString::number(magnitude, 'f', 2);
        // The last three characters are the point and the two decimals.
        integerPart = fixed.left(fixed.size() - 3);
        fraction = fixed.right(2);
    } else {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.14e", magnitude); // d.dddddddddddddde+XX
        const QString text = QString::fromLatin1(buffer);
        const int exponent = text.mid(text.indexOf(QLatin1Char('e')) + 1).toInt();
        QString digits = text.left(1) + text.mid(2, 14);
        integerPart = digits + QString(exponent + 1 - digits.size(), QLatin1Char('0'));
        fraction = QStringLiteral("00");
    }
    // Judged on the rounded digits, so -0.004 shows as zero without a minus.
    const bool negative = amount < 0 && (integerPart != QLatin1String("0") || fraction != QLatin1String("00"));
    return (negative ? QStringLiteral("-") : QString()) + rupee + indianGrouping(integerPart) + QLatin1Char('.') + fraction;
}

} // namespace veltrix::ui
