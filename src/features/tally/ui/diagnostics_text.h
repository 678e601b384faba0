#pragma once

#include "features/tally/sync/activity_log.h"
#include "features/tally/sync/veltrix_state.h"

#include <QString>

#include <optional>
#include <vector>

namespace veltrix {

// What a diagnostics report is made of. The running window has the
// controller's state and events; veltrixctl has no controller, so it gives the
// settings, the companies as the service lists them and no events.
struct DiagnosticsInput {
    QString programVersion;
    QString os;
    VeltrixState state;
    std::optional<std::vector<ActivityEvent>> events; // newest first; none: this process keeps no events
};

// At most this many events go into a report.
inline constexpr std::size_t kDiagnosticsEvents = 100;

// The program's version, from one place: the version given to the build.
QString programVersion();
// Version and OS of this process, the rest left empty.
DiagnosticsInput currentDiagnostics(VeltrixState state, std::optional<std::vector<ActivityEvent>> events);

// A plain-text report for a support request: version, OS, where TallyPrime
// listens, the settings, each company's state and the latest events. It never
// holds the token or the password (it is never given them), and every e-mail
// address, bearer token or JSON web token in any of its texts is masked.
QString diagnosticsText(const DiagnosticsInput &input);

// `text` with e-mail addresses and anything shaped like a token replaced.
QString maskPersonalData(QString text);

// One line of the activity list: "dd/MM/yyyy HH:mm:ss  text", masked.
QString activityLine(const ActivityEvent &event);

} // namespace veltrix
