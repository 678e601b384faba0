#pragma once

#include "features/tally/sync/veltrix_settings.h"

#include <QString>
#include <QTime>

#include <optional>
#include <string>

namespace veltrix {

// The three text fields of the connection settings dialog, as typed.
struct SettingsFormText {
    QString host;
    QString port;
    QString interval;
};

// The message under each refused field; none where the field is fine.
struct SettingsFormErrors {
    std::optional<QString> host;
    std::optional<QString> port;
    std::optional<QString> interval;

    bool ok() const { return !host && !port && !interval; }
    bool operator==(const SettingsFormErrors &) const = default;
};

// Checked only at "Save". The interval is checked only while its field is
// shown and chosen: automatic syncing on, every N minutes.
SettingsFormErrors validateSettingsForm(const SettingsFormText &form, const VeltrixSettings &draft);

// The settings to save: the draft with the trimmed host, the port, and the
// interval when its text is a whole number (else the draft's own interval).
VeltrixSettings settingsFromForm(const SettingsFormText &form, const VeltrixSettings &draft);

// What the dialog saves: its edits over the settings as they are now. Pausing
// (from the tray) and the companies' switches may change while the dialog is
// open; the dialog does not edit them, so the current values stand.
VeltrixSettings withCurrentOutsideEdits(VeltrixSettings edited, const VeltrixSettings &current);

// The daily time as the picker opens it: hour from the first piece (20 when it
// is not a number), minute from the last (0 when not); out-of-range values roll
// over as on a clock.
QTime dailyTime(const std::string &time);
// A picked time as it is stored: "07:05".
std::string dailyTimeText(const QTime &time);

} // namespace veltrix
