#pragma once

#include "data/models/tally.h"
#include "features/tally/ui/status_badge_text.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace veltrix {

struct VeltrixState;

// One company of the list: open in Tally now, linked on the service, or both.
struct CompanyRow {
    std::string name;
    std::string guid; // joins a company open in Tally to its linked record
    std::optional<std::string> dataPath;
    bool open = false;
    std::optional<TallyCompany> linked;

    bool operator==(const CompanyRow &) const = default;
};

// The companies open in Tally in Tally's order, each with its linked record,
// then the linked companies that are not open, in the service's order.
std::vector<CompanyRow> companyRows(const VeltrixState &state);

// The text in the row's leading circle: the name's first user-perceived
// character (a whole grapheme cluster), upper-cased; "?" for an empty name.
QString leadingLetter(const QString &name);

// What the status lines under a company's title say.
struct CompanyStatus {
    QString syncText; // "Not synced yet" or "Synced 2 minutes ago · 120 vouchers"
    bool synced = false; // drawn green when synced, muted otherwise
    std::vector<StatusBadgeText> badges;
    std::optional<QString> mirrorLine;
    std::optional<QString> error; // the whole "Last sync failed: …" line
    std::optional<QString> outboxError; // why the vouchers waiting in the service could not be fetched

    bool operator==(const CompanyStatus &) const = default;
};

CompanyStatus companyStatus(const CompanyRow &row, const VeltrixState &state, const QDateTime &now,
                            const MoneyFormat &formatMoney);

// The balance check's badge, with a tooltip listing the first ten parties that differ.
StatusBadgeText mirrorBadge(const TallyMirrorReport &report, const MoneyFormat &formatMoney);
// "12 parties · 40 items · … expenses", then what the web app does not show.
QString mirrorLine(const TallyMirrorReport &report);

// The line shown in place of the status lines while the company syncs.
struct ProgressLineText {
    std::optional<double> fraction; // none: the bar moves without a value
    QString percent; // "42%", empty without a fraction
    QString message; // "Vouchers…"

    bool operator==(const ProgressLineText &) const = default;
};

ProgressLineText progressLine(const TallySyncProgress &progress);

enum class CompanyAction { syncNow, stopSyncing, startSyncing, remove };

struct CompanyMenuEntry {
    CompanyAction action;
    QString label;
    bool enabled = true;

    bool operator==(const CompanyMenuEntry &) const = default;
};

// The row's menu, entries in their fixed order, only those that apply.
std::vector<CompanyMenuEntry> companyMenu(const CompanyRow &row, const VeltrixState &state);

// The name of a row's menu button for a screen reader: "More for Acme Traders".
QString moreButtonName(const QString &company);

// The confirmation asked before a linked company is removed from the service.
QString removeConfirmationTitle(const TallyCompany &company);

} // namespace veltrix
