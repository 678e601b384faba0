/*
 * Overwrites a fixed ring of events and reads it backwards from the newest.
 */
#include "features/tally/sync/activity_log.h"

#include <algorithm>

namespace veltrix {

// Zero slots would make add divide by zero.
ActivityLog::ActivityLog(std::size_t capacity) : m_events(std::max<std::size_t>(capacity, 1)) { }

void ActivityLog::add(ActivityEvent event)
{
    m_events[m_next] = std::move(event);
    m_next = (m_next + 1) % m_events.size();
    m_size = std::min(m_size + 1, m_events.size());
}

std::vector<ActivityEvent> ActivityLog::newestFirst(std::size_t limit) const
{
    const std::size_t count = std::min(limit, m_size);
    std::vector<ActivityEvent> events;
    events.reserve(count);
    // The size is added before subtracting so that m_next 0 does not wrap: 3 slots give slot 2
    // first.
    for (std::size_t i = 0; i < count; ++i)
        events.push_back(m_events[(m_next + m_events.size() - 1 - i) % m_events.size()]);
    return events;
}

} // namespace veltrix
