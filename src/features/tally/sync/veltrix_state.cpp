/*
 * Looks up a linked company by GUID and decides whether a scheduled sync is due. The due check
 * keeps nothing between calls: it works from the settings, the start of the last run and the clock
 * the caller passes in. A daily time that cannot be read falls back to defaults instead of
 * failing.
 */
#include "features/tally/sync/veltrix_state.h"

#include <charconv>

namespace veltrix {

namespace {

// The whole text must be one number that fits an int: "12a", blank text or an overflow gives
// nothing. from_chars accepts no leading plus, so one is dropped first.
std::optional<int> readInt(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<TallyCompany> VeltrixState::linkedFor(const std::string &guid) const
{
    for (const TallyCompany &company : linked) {
        if (company.guid == guid)
            return company;
    }
    return std::nullopt;
}

bool isSyncDue(const VeltrixSettings &settings, const std::optional<QDateTime> &lastAutoSync, const QDateTime &now)
{
    if (!settings.autoSync)
        return false;

    if (!settings.atTime) {
        if (!lastAutoSync)
            return true;
        // 14 minutes 59 seconds count as 14, so a 15-minute interval is not yet due.
        const qint64 wholeMinutes = lastAutoSync->msecsTo(now) / 60000; // truncated toward zero
        return wholeMinutes >= settings.intervalMinutes;
    }

    const std::string_view time = settings.time;
    const auto colon = time.find(':');
    const auto lastColon = time.rfind(':');
    const int hour = readInt(time.substr(0, colon)).value_or(20);
    const int minute = readInt(lastColon == std::string_view::npos ? time : time.substr(lastColon + 1)).value_or(0);
    // Out-of-range values roll over into the next hour or day, as calendar arithmetic does.
    const QDateTime target = QDateTime(now.date(), QTime(0, 0), now.timeSpec())
                                 .addSecs(static_cast<qint64>(hour) * 3600 + static_cast<qint64>(minute) * 60);
    if (now < target)
        return false;
    // With a 20:00 target, a last run at 19:50 makes 20:05 due; one at 20:01 has served the day.
    return !lastAutoSync || *lastAutoSync < target;
}

std::string elsewhereMessage()
{
    return std::string(kElsewhereBadge) + ". " + kElsewhereHelp;
}

} // namespace veltrix
