/*
 * Turns a published state into the tray's icon kind and tooltip, and decides when a failing sync
 * is worth a notice. trayStatus works from the given state alone and returns at the first
 * condition that holds, so the order of its checks is the priority of the messages.
 * FailureStreaks::update remembers the failing GUIDs between calls and compares them with the
 * state's errors and progress.
 */
#include "features/tally/ui/tray_status.h"

#include "features/tally/sync/veltrix_state.h"

#include <veltrix_version.h>

#include <QStringList>

#include <cmath>

namespace veltrix {

namespace {

// The companies Tally reports are searched first, then the linked ones, so a linked company
// missing from that list still gets its name; a GUID in neither gets neutral wording.
QString companyName(const VeltrixState &state, const std::string &guid)
{
    for (const TallyCompanyInfo &info : state.tallyCompanies)
        if (info.guid == guid)
            return QString::fromStdString(info.name);
    if (const auto linked = state.linkedFor(guid))
        return QString::fromStdString(linked->name);
    return QStringLiteral("A company");
}

} // namespace

TrayStatus trayStatus(const VeltrixState &state)
{
    // Which version runs is what support asks first; the tooltip says it.
    const QString name = QStringLiteral("Veltrix ") + QLatin1String(kVersion);
    const QString app = name + QStringLiteral(" · ");
    if (state.syncing) {
        QString tooltip = app + QStringLiteral("Syncing");
        if (!state.progress.empty()) {
            // Only the first progress entry is named. A fraction of 0.456 gives 45.6, rounded to
            // 46, so the tooltip ends in "(46%)…"; without a fraction the percentage is left out.
            const auto &[guid, progress] = *state.progress.begin();
            tooltip += u' ' + companyName(state, guid);
            if (progress.fraction)
                tooltip += QStringLiteral(" (") + QString::number(std::lround(*progress.fraction * 100)) + u'%' + u')';
        }
        return {TrayKind::syncing, tooltip + QStringLiteral("…")};
    }
    if (state.settings.paused)
        return {TrayKind::paused, app + QStringLiteral("Paused")};
    if (state.elsewhere)
        return {TrayKind::elsewhere, app + QStringLiteral("Another connector on this PC is syncing Tally")};
    if (state.connection == TallyConnection::notRunning)
        return {TrayKind::tallyNotAnswering, app + QStringLiteral("Tally is not answering on ")
                                                 + QString::fromStdString(state.settings.host) + u':'
                                                 + QString::number(state.settings.port)};
    QStringList failed;
    for (const auto &[guid, message] : state.errors)
        failed << companyName(state, guid);
    // An error stored with a linked company counts too, unless its GUID is already among the
    // state's errors, which would list the name twice.
    for (const TallyCompany &company : state.linked)
        if (company.lastSyncError && !state.errors.contains(company.guid))
            failed << QString::fromStdString(company.name);
    if (!failed.isEmpty())
        return {TrayKind::syncFailed, app + QStringLiteral("Last sync failed: ") + failed.join(QStringLiteral(", "))};
    if (state.connection == TallyConnection::connected)
        return {TrayKind::idle,
                app + QStringLiteral("Tally connected · ") + QString::fromStdString(state.settings.scheduleText())};
    return {TrayKind::idle, name};
}

std::optional<FailureStreaks::Notice> FailureStreaks::update(const VeltrixState &state)
{
    // A company's error is dropped when its next sync starts; the streak goes
    // on through that sync and ends only when the sync finishes without one.
    std::set<std::string> ended;
    // Ended GUIDs are collected first, because erasing from m_failing inside the loop over it
    // would invalidate the loop's iterator.
    for (const std::string &guid : m_failing)
        if (!state.errors.contains(guid) && !state.progress.contains(guid))
            ended.insert(guid);
    for (const std::string &guid : ended)
        m_failing.erase(guid);

    QStringList started;
    QString firstMessage;
    for (const auto &[guid, message] : state.errors) {
        // insert().second is true only for a GUID not yet in the set. A company that fails, syncs
        // again and fails again stays in the set throughout, so its second error raises nothing.
        if (m_failing.insert(guid).second) {
            if (started.isEmpty())
                firstMessage = QString::fromStdString(message);
            started << companyName(state, guid);
        }
    }
    std::optional<Notice> notice;
    if (started.size() == 1)
        notice = Notice{QStringLiteral("Tally sync failed"), started.first() + QStringLiteral(": ") + firstMessage};
    else if (started.size() > 1)
        notice = Notice{QStringLiteral("Tally sync failed"),
                        started.join(QStringLiteral(", ")) + QStringLiteral(" could not be synced.")};
    return notice;
}

} // namespace veltrix
