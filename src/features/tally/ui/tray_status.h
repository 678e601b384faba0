#pragma once

#include <QString>

#include <optional>
#include <set>
#include <string>

namespace veltrix {

struct VeltrixState;

enum class TrayKind { idle, syncing, elsewhere, tallyNotAnswering, syncFailed, paused };

// What the system-tray icon shows for one state: which icon, and its tooltip,
// which starts with the program's name and version ("Veltrix 1.0.0 · ...").
struct TrayStatus {
    TrayKind kind = TrayKind::idle;
    QString tooltip;

    bool operator==(const TrayStatus &) const = default;
};

TrayStatus trayStatus(const VeltrixState &state);

// Decides when a failing sync deserves a desktop notification: once when a
// company's sync starts failing, not again at every tick while it keeps
// failing, and again only after a sync of it has gone through.
class FailureStreaks {
public:
    struct Notice {
        QString title;
        QString message;
        bool operator==(const Notice &) const = default;
    };

    // Feed every published state; gives the notice to raise, if any.
    std::optional<Notice> update(const VeltrixState &state);

private:
    std::set<std::string> m_failing; // company GUIDs in a streak of failures
};

} // namespace veltrix
