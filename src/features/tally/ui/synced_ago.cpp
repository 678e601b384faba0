/*
 * Words the age of a moment and tells a view how long those words hold. Both functions count whole
 * minutes from the moment itself, not from the clock's minute marks.
 */
#include "features/tally/ui/synced_ago.h"

#include <algorithm>

namespace veltrix {

QString syncedAgo(const QDateTime &time, const QDateTime &now)
{
    const QDateTime local = time.toLocalTime();
    const QDateTime localNow = now.toLocalTime();
    const qint64 elapsed = local.msecsTo(localNow); // cut toward zero below, as whole units
    const qint64 minutes = elapsed / 60'000;
    if (minutes < 1)
        return QStringLiteral("just now");
    if (minutes < 60)
        return QString::number(minutes) + (minutes == 1 ? QStringLiteral(" minute ago") : QStringLiteral(" minutes ago"));

    const qint64 hours = elapsed / 3'600'000;
    // Both tests matter: 23:50 seen at 01:10 is one hour old but on another date, so it reads
    // "yesterday at 23:50".
    if (hours <= 23 && local.date() == localNow.date())
        return QString::number(hours) + (hours == 1 ? QStringLiteral(" hour ago") : QStringLiteral(" hours ago"));

    // Yesterday by the calendar, so a day with a clock change still starts at midnight.
    const QDateTime startOfYesterday = localNow.date().addDays(-1).startOfDay();
    if (local < startOfYesterday)
        return local.date().toString(QStringLiteral("dd/MM/yyyy"));
    return QStringLiteral("yesterday at ") + local.time().toString(QStringLiteral("HH:mm"));
}

qint64 msecsUntilAgoChanges(const QDateTime &time, const QDateTime &now)
{
    const qint64 elapsed = time.msecsTo(now);
    if (elapsed < 0)
        return std::min<qint64>(-elapsed + 60'000, 60'000);
    // After 130 seconds the remainder is 10 seconds, so the wait is 50. An exact minute gives a
    // full minute, never zero, which keeps a timer from spinning.
    return 60'000 - elapsed % 60'000;
}

} // namespace veltrix
