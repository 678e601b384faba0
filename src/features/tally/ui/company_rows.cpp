/*
 * Turns a snapshot of the connector's state into the rows, lines and menu entries of the company
 * list, without touching a widget. companyRows joins the companies open in Tally to the linked
 * ones by guid; companyStatus and companyMenu then take one such row together with the state, and
 * companyStatus calls mirrorBadge and mirrorLine for the balance report. Nothing is kept between
 * calls, so a row and a state passed together need to come from the same snapshot, or the row's
 * linked record can disagree with the errors and settings read beside it.
 */
#include "features/tally/ui/company_rows.h"

#include "features/tally/sync/veltrix_state.h"
#include "features/tally/ui/synced_ago.h"

#include <QStringList>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace veltrix {

namespace {

constexpr int kTooltipParties = 10;

QString text(const std::string &utf8)
{
    return QString::fromStdString(utf8);
}

} // namespace

std::vector<CompanyRow> companyRows(const VeltrixState &state)
{
    std::vector<CompanyRow> rows;
    rows.reserve(state.tallyCompanies.size() + state.linked.size());
    for (const TallyCompanyInfo &info : state.tallyCompanies)
        rows.push_back({info.name, info.guid, info.dataPath, true, state.linkedFor(info.guid)});
    for (const TallyCompany &company : state.linked) {
        // The search also covers rows added by this loop, so a guid repeated in state.linked gives
        // one row. With A and B open and B and C linked, the rows are A, B with its record, and C
        // marked as not open.
        const bool listed = std::any_of(rows.begin(), rows.end(),
                                        [&](const CompanyRow &row) { return row.guid == company.guid; });
        if (!listed)
            rows.push_back({company.name, company.guid, company.dataPath, false, company});
    }
    return rows;
}

QString leadingLetter(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("?");
    // One visible character can span several UTF-16 units, and cutting at the first could split an
    // emoji or drop a combining accent. toNextBoundary returns -1 when it finds no boundary; one
    // unit is taken then.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
    const qsizetype end = graphemes.toNextBoundary();
    return name.left(end > 0 ? end : 1).toUpper();
}

// Without mismatches the badge has no tooltip. Otherwise the label counts all mismatches while the
// tooltip stops at kTooltipParties: 12 of them read "12 parties differ from Tally" with ten
// tooltip lines.
StatusBadgeText mirrorBadge(const TallyMirrorReport &report, const MoneyFormat &formatMoney)
{
    if (report.mismatches.empty())
        return {QStringLiteral("Balances match Tally"), ui::BadgeTone::success, {}};
    const auto count = report.mismatches.size();
    QStringList lines;
    for (std::size_t i = 0; i < count && i < kTooltipParties; ++i) {
        const TallyMirrorMismatch &mismatch = report.mismatches[i];
        lines << text(mismatch.party) + QStringLiteral(": app ") + formatMoney(mismatch.app)
                     + QStringLiteral(", Tally ") + formatMoney(mismatch.tally);
    }
    return {QString::number(count) + (count == 1 ? QStringLiteral(" party differs") : QStringLiteral(" parties differ"))
                + QStringLiteral(" from Tally"),
            ui::BadgeTone::warning, lines.join(u'\n')};
}

QString mirrorLine(const TallyMirrorReport &report)
{
    QString line = QString::number(report.parties) + QStringLiteral(" parties · ") + QString::number(report.items)
                   + QStringLiteral(" items · ") + QString::number(report.invoices) + QStringLiteral(" invoices · ")
                   + QString::number(report.payments) + QStringLiteral(" payments · ")
                   + QString::number(report.expenses) + QStringLiteral(" expenses");
    if (!report.skipped.empty()) {
        QStringList skipped;
        for (const auto &[kind, count] : report.skipped)
            skipped << QString::number(count) + u' ' + text(kind);
        line += QStringLiteral(" · not shown: ") + skipped.join(QStringLiteral(", "));
    }
    return line;
}

CompanyStatus companyStatus(const CompanyRow &row, const VeltrixState &state, const QDateTime &now,
                            const MoneyFormat &formatMoney)
{
    CompanyStatus status;
    const bool switchedOff = state.settings.isExcluded(row.guid);
    // A linked record without a lastSyncAt reads the same as no record at all: "Not synced yet",
    // with synced left false.
    if (row.linked && row.linked->lastSyncAt) {
        status.synced = true;
        status.syncText = QStringLiteral("Synced ") + syncedAgo(*row.linked->lastSyncAt, now) + QStringLiteral(" · ")
                          + QString::number(row.linked->voucherCount) + QStringLiteral(" vouchers");
    } else {
        status.syncText = QStringLiteral("Not synced yet");
    }
    // Being switched off takes precedence: a company that is also closed gets only the first
    // badge. The balance badge, if there is a report, comes after either.
    if (switchedOff)
        status.badges.push_back({QStringLiteral("Sync off on this PC"), ui::BadgeTone::warning, {}});
    else if (!row.open)
        status.badges.push_back({QStringLiteral("Not open in Tally"), ui::BadgeTone::neutral, {}});
    if (row.linked && row.linked->mirrorReport) {
        status.badges.push_back(mirrorBadge(*row.linked->mirrorReport, formatMoney));
        status.mirrorLine = mirrorLine(*row.linked->mirrorReport);
    }

    // The error in state.errors for this guid wins over the one stored on the linked record, so
    // one line appears even when both exist.
    std::optional<std::string> error;
    if (const auto found = state.errors.find(row.guid); found != state.errors.end())
        error = found->second;
    else if (row.linked)
        error = row.linked->lastSyncError;
    if (error)
        status.error = QStringLiteral("Last sync failed: ") + text(*error);
    if (const auto found = state.outboxErrors.find(row.guid); found != state.outboxErrors.end())
        status.outboxError = QStringLiteral("Vouchers waiting in the service could not be fetched: ") + text(found->second);
    return status;
}

ProgressLineText progressLine(const TallySyncProgress &progress)
{
    ProgressLineText line{progress.fraction, {}, text(progress.message) + QStringLiteral("…")};
    // Tests whether a fraction is present, not its value: 0 still gives "0%", while no fraction
    // leaves percent empty. 0.125 becomes 12.5 and shows as "13%".
    if (progress.fraction) // std::lround rounds halves away from zero
        line.percent = QString::number(std::lround(*progress.fraction * 100)) + u'%';
    return line;
}

// Stop and start exclude each other and one of them applies to any row, so the menu is never
// empty. state.syncing belongs to the whole state, so a running sync disables "Sync now" on each
// row that offers it. A linked company that is closed and switched off gets "Start syncing again"
// and "Stop showing it from Tally".
std::vector<CompanyMenuEntry> companyMenu(const CompanyRow &row, const VeltrixState &state)
{
    const bool switchedOff = state.settings.isExcluded(row.guid);
    std::vector<CompanyMenuEntry> entries;
    if (row.open && !switchedOff)
        entries.push_back({CompanyAction::syncNow, QStringLiteral("Sync now"), !state.syncing});
    if (!switchedOff)
        entries.push_back({CompanyAction::stopSyncing, QStringLiteral("Stop syncing on this PC"), true});
    else
        entries.push_back({CompanyAction::startSyncing, QStringLiteral("Start syncing again"), true});
    if (row.linked)
        entries.push_back({CompanyAction::remove, QStringLiteral("Stop showing it from Tally"), true});
    return entries;
}

QString moreButtonName(const QString &company)
{
    return QStringLiteral("More for ") + company;
}

QString removeConfirmationTitle(const TallyCompany &company)
{
    return QStringLiteral("Stop showing ") + text(company.name) + QStringLiteral(" from Tally?");
}

} // namespace veltrix
