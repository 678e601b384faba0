#pragma once

#include <QDateTime>

#include <cstddef>
#include <string>
#include <vector>

namespace veltrix {

enum class ActivityKind {
    syncStarted,
    syncFinished,
    syncFailed,
    delivery,
    tallyAppeared,
    tallyGone,
    signedIn,
    signedOut,
    paused,
    resumed,
};

// One thing the connector did or saw, with when it happened. `text` is a
// finished sentence for the activity list and the diagnostics.
struct ActivityEvent {
    QDateTime at;
    ActivityKind kind = ActivityKind::syncStarted;
    std::string text;

    bool operator==(const ActivityEvent &) const = default;
};

// The connector's recent activity, in memory only: a ring that keeps the last
// `capacity` events and forgets the oldest. Nothing is ever written to disk.
class ActivityLog {
public:
    static constexpr std::size_t kCapacity = 500;

    explicit ActivityLog(std::size_t capacity = kCapacity);

    void add(ActivityEvent event);
    std::size_t size() const { return m_size; }
    std::size_t capacity() const { return m_events.size(); }
    // The newest `limit` events (all by default), newest first.
    std::vector<ActivityEvent> newestFirst(std::size_t limit = SIZE_MAX) const;

private:
    std::vector<ActivityEvent> m_events; // a ring of capacity() slots
    std::size_t m_next = 0; // the slot the next event takes
    std::size_t m_size = 0;
};

} // namespace veltrix
