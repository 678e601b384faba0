/*
 * Builds the plain-text diagnostics report from a copy of the connector's state and, where there
 * is a running controller, its recent events. currentDiagnostics gathers the input,
 * diagnosticsText lays it out section by section, and addCompanies fills in the companies. Text
 * passes through maskPersonalData before it leaves diagnosticsText or activityLine. The presence
 * of events doubles as the sign of a running controller, so an absent list and an empty one give
 * different reports.
 */
#include "features/tally/ui/diagnostics_text.h"

#include <veltrix_version.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>
#include <QSysInfo>

#include <set>

namespace veltrix {

namespace {

QString qs(const std::string &text)
{
    return QString::fromStdString(text);
}

QString connectionText(const VeltrixState &state)
{
    switch (state.connection) {
    case TallyConnection::unknown:
        return QStringLiteral("not checked");
    case TallyConnection::checking:
        return QStringLiteral("checking");
    case TallyConnection::connected:
        return QStringLiteral("connected") + (state.version ? QStringLiteral(" (") + qs(*state.version) + u')' : QString());
    case TallyConnection::notRunning:
        return QStringLiteral("not answering");
    }
    // Reached only if the value matches none of the cases above; the report then has nothing after
    // the comma.
    return {};
}

QString when(const std::optional<QDateTime> &at)
{
    return at ? at->toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) : QStringLiteral("never");
}

// Open companies come first, then linked ones whose guid has not been listed. With A open and A
// and B linked, A appears once, as open with its linked line, and B follows as not open. Details
// are indented by two spaces under their company.
void addCompanies(QStringList &lines, const VeltrixState &state)
{
    std::set<std::string> listed;
    auto linkedLine = [&](const TallyCompany &company) {
        QString line = QStringLiteral("  linked, last sync ") + when(company.lastSyncAt) + QStringLiteral(", ")
                       + QString::number(company.voucherCount) + QStringLiteral(" vouchers, ")
                       + QString::number(company.ledgerCount) + QStringLiteral(" ledgers, ")
                       + QString::number(company.stockItemCount) + QStringLiteral(" stock items");
        if (company.lastSyncError)
            line += QStringLiteral("; service's last error: ") + qs(*company.lastSyncError);
        return line;
    };
    // Appends to lines directly, unlike linkedLine, which returns its text, so it has to be called
    // after the company's own lines. The three checks are independent and may add up to three
    // lines.
    auto extra = [&](const std::string &guid) {
        if (state.settings.isExcluded(guid))
            lines << QStringLiteral("  not synced on this PC (stopped)");
        if (const auto progress = state.progress.find(guid); progress != state.progress.end())
            lines << QStringLiteral("  syncing: ") + qs(progress->second.message);
        if (const auto error = state.errors.find(guid); error != state.errors.end())
            lines << QStringLiteral("  last error here: ") + qs(error->second);
    };
    for (const TallyCompanyInfo &info : state.tallyCompanies) {
        listed.insert(info.guid);
        lines << QStringLiteral("- ") + qs(info.name) + QStringLiteral(" [") + qs(info.guid)
                     + QStringLiteral("], open in Tally");
        if (const auto linked = state.linkedFor(info.guid))
            lines << linkedLine(*linked);
        else
            lines << QStringLiteral("  not linked");
        extra(info.guid);
    }
    for (const TallyCompany &company : state.linked) {
        // insert reports false for a guid already in the set, which skips both companies printed
        // above and repeats within state.linked.
        if (!listed.insert(company.guid).second)
            continue;
        lines << QStringLiteral("- ") + qs(company.name) + QStringLiteral(" [") + qs(company.guid)
                     + QStringLiteral("], not open in Tally");
        lines << linkedLine(company);
        extra(company.guid);
    }
    if (listed.empty())
        lines << QStringLiteral("(none known)");
}

} // namespace

QString programVersion()
{
    return QString::fromUtf8(veltrix::kVersion);
}

// Pass no events when this process runs no controller; the report then says that the lock and the
// activity are not known here. An empty list means a controller that has noted nothing yet.
DiagnosticsInput currentDiagnostics(VeltrixState state, std::optional<std::vector<ActivityEvent>> events)
{
    return {programVersion(), QSysInfo::prettyProductName(), std::move(state), std::move(events)};
}

// Replaces three shapes of text: e-mail addresses, the word after "Bearer", and three
// dot-separated parts starting with "eyJ", the last of which may be empty. The patterns are
// static, so they are compiled once and shared by later calls.
QString maskPersonalData(QString text)
{
    static const QRegularExpression email(QStringLiteral(R"([A-Za-z0-9._%+\-]+@[A-Za-z0-9\-]+(\.[A-Za-z0-9\-]+)+)"));
    static const QRegularExpression bearer(QStringLiteral(R"(\b(Bearer)\s+\S+)"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression jwt(QStringLiteral(R"(\beyJ[A-Za-z0-9_\-]+\.[A-Za-z0-9_\-]+\.[A-Za-z0-9_\-]*)"));
    text.replace(email, QStringLiteral("[e-mail hidden]"));
    // The captured word is put back as it was written, since the match ignores case: "bearer abc"
    // becomes "bearer [token hidden]".
    text.replace(bearer, QStringLiteral("\\1 [token hidden]"));
    text.replace(jwt, QStringLiteral("[token hidden]"));
    return text;
}

// Masks by itself, so a single line can be shown outside the full report.
QString activityLine(const ActivityEvent &event)
{
    return maskPersonalData(event.at.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) + QStringLiteral("  ") + qs(event.text));
}

// Collects the report as a list of lines and joins them only at the end, so each section just
// appends and an empty string makes a blank line. The error line appears only when the state has
// an error.
QString diagnosticsText(const DiagnosticsInput &input)
{
    const VeltrixState &state = input.state;
    const VeltrixSettings &settings = state.settings;
    QStringList lines;
    lines << QStringLiteral("Veltrix diagnostics");
    lines << QStringLiteral("Program: Veltrix ") + input.programVersion;
    lines << QStringLiteral("OS: ") + input.os;
    lines << QString();
    lines << QStringLiteral("Tally: ") + qs(settings.host) + u':' + QString::number(settings.port)
                 + QStringLiteral(", ") + connectionText(state);
    lines << QStringLiteral("Schedule: ") + qs(settings.scheduleText());
    lines << QStringLiteral("Paused: ") + (settings.paused ? QStringLiteral("yes") : QStringLiteral("no"));
    lines << QStringLiteral("Settings: ") + qs(settings.toJson().dump());
    // Only a running controller knows who holds the PC's lock.
    lines << QStringLiteral("Lock: ")
                 + (!input.events     ? QStringLiteral("not known in this process")
                    : state.elsewhere ? QStringLiteral("held by another program on this PC")
                                      : QStringLiteral("not held elsewhere"));
    if (state.error)
        lines << QStringLiteral("Error: ") + qs(*state.error);
    lines << QString();
    lines << QStringLiteral("Companies");
    addCompanies(lines, state);
    lines << QString();
    if (!input.events) {
        lines << QStringLiteral("Activity: no events in this process (the connector's window keeps them)");
    } else {
        // Takes from the front, so the caller must pass the events newest first. With 3 events,
        // and a limit no lower than that, the heading says "the last 3" and three lines follow;
        // with none it says 0 and "(none yet)" follows.
        const std::size_t count = std::min(input.events->size(), kDiagnosticsEvents);
        lines << QStringLiteral("Activity (the last %1, newest first)").arg(count);
        for (std::size_t i = 0; i < count; ++i)
            lines << activityLine((*input.events)[i]);
        if (count == 0)
            lines << QStringLiteral("(none yet)");
    }
    // Masking the joined text also covers the settings dump, the errors and the company lines,
    // which are added above as they are.
    return maskPersonalData(lines.join(u'\n') + u'\n');
}

} // namespace veltrix
