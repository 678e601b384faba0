/*
 * Turns the settings dialog's typed texts into settings, and the stored daily time into a QTime
 * and back. Validation and conversion both read numbers through wholeNumber, so they agree on what
 * counts as a number. settingsFromForm does no range check, so validateSettingsForm has to pass
 * first.
 */
#include "features/tally/ui/settings_form.h"

#include <QStringList>

namespace veltrix {

namespace {

// toLongLong alone gives 0 for text it cannot read, so the flag decides: "0" gives 0, while "12a"
// or an overflow gives none.
std::optional<qint64> wholeNumber(const QString &text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

bool inRange(const QString &text, qint64 low, qint64 high)
{
    const auto value = wholeNumber(text);
    return value && *value >= low && *value <= high;
}

} // namespace

SettingsFormErrors validateSettingsForm(const SettingsFormText &form, const VeltrixSettings &draft)
{
    SettingsFormErrors errors;
    if (form.host.trimmed().isEmpty())
        errors.host = QStringLiteral("Enter the PC name or localhost");
    if (!inRange(form.port, 1, 65535))
        errors.port = QStringLiteral("A port from 1 to 65535");
    if (draft.autoSync && !draft.atTime && !inRange(form.interval, 1, 1440))
        errors.interval = QStringLiteral("1–1440");
    return errors;
}

VeltrixSettings settingsFromForm(const SettingsFormText &form, const VeltrixSettings &draft)
{
    VeltrixSettings settings = draft;
    settings.host = form.host.trimmed().toStdString();
    settings.port = wholeNumber(form.port).value_or(draft.port);
    settings.intervalMinutes = wholeNumber(form.interval).value_or(draft.intervalMinutes);
    return settings;
}

VeltrixSettings withCurrentOutsideEdits(VeltrixSettings edited, const VeltrixSettings &current)
{
    edited.paused = current.paused;
    edited.excluded = current.excluded;
    return edited;
}

QTime dailyTime(const std::string &time)
{
    // split returns at least one piece even for an empty text, so first() and last() have
    // something to read.
    const QStringList pieces = QString::fromStdString(time).split(u':');
    bool hourOk = false;
    bool minuteOk = false;
    int hour = pieces.first().toInt(&hourOk);
    int minute = pieces.last().toInt(&minuteOk);
    if (!hourOk)
        hour = 20;
    if (!minuteOk)
        minute = 0;
    // The second modulo lifts a negative remainder into the day: "24:30" is 1470 and gives 00:30,
    // "-1:00" is -60 and gives 23:00.
    const qint64 minutesOfDay = ((qint64{hour} * 60 + minute) % 1440 + 1440) % 1440;
    return QTime(static_cast<int>(minutesOfDay / 60), static_cast<int>(minutesOfDay % 60));
}

std::string dailyTimeText(const QTime &time)
{
    return time.toString(QStringLiteral("HH:mm")).toStdString();
}

} // namespace veltrix
