#pragma once

#include "data/models/tally.h"
#include "features/tally/ui/status_badge_text.h"

#include <QString>

#include <string>
#include <vector>

namespace veltrix {

// The summary under a linked company: how many outbox entries still wait to go
// into Tally and how many Tally refused. No badge at all for an empty outbox.
std::vector<StatusBadgeText> waitingSummary(const std::vector<TallyOutboxRow> &rows);

// One entry of the waiting dialog.
QString waitingTitle(const TallyOutboxRow &row);
QString waitingSubtitle(const TallyOutboxRow &row, const MoneyFormat &formatMoney);
QString waitingStateLabel(const std::string &status);
bool waitingRefused(const TallyOutboxRow &row);
// Still on its way into Tally: waiting for approval, for the Tally PC, or being put in.
bool waitingToGoIn(const TallyOutboxRow &row);
// "Send again" only for a refused entry; "Discard" unless it is being put into Tally.
bool canSendAgain(const TallyOutboxRow &row);
bool canDiscard(const TallyOutboxRow &row);

} // namespace veltrix
