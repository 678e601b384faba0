#pragma once

#include <QDateTime>
#include <QString>

namespace veltrix {

// The age of a past local moment in words, as of `now`: "just now",
// "5 minutes ago", "2 hours ago" (same day), "yesterday at 23:50", or the date
// as dd/MM/yyyy before yesterday. A moment in the future reads "just now".
QString syncedAgo(const QDateTime &time, const QDateTime &now);

// How long until syncedAgo(time, ·) may read differently: the next whole
// minute after `time` as seen from `now`, and never more than a minute, so a
// view's timer redraws exactly when the words change.
qint64 msecsUntilAgoChanges(const QDateTime &time, const QDateTime &now);

} // namespace veltrix
