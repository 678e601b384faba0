#pragma once

#include "data/models/tally.h"
#include "features/tally/gateway/tally_company_info.h"
#include "features/tally/sync/veltrix_settings.h"

#include <QDateTime>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace veltrix {

enum class TallyConnection {
    unknown, // not checked yet
    checking, // a visible check is running
    connected, // TallyPrime answered
    notRunning, // TallyPrime did not answer, or its companies could not be read
};

// Everything the screens show about TallyPrime and the sync. An immutable value:
// the controller copies it, changes fields and publishes the copy when it differs.
struct VeltrixState {
    VeltrixSettings settings;
    TallyConnection connection = TallyConnection::unknown;
    std::optional<std::string> version;
    std::vector<TallyCompanyInfo> tallyCompanies;
    std::vector<TallyCompany> linked;
    std::map<std::string, TallySyncProgress> progress; // at most one entry: the company being synced
    std::map<std::string, std::string> errors; // last failure per company GUID
    bool syncing = false;
    std::optional<std::string> error; // concerns the whole list
    std::optional<QDateTime> lastAutoSync;
    bool loaded = false;
    bool elsewhere = false; // another program on this PC holds the sync lock
    // Per company GUID: why the vouchers waiting in the service could not be
    // fetched at its last outbox check; gone once a fetch succeeds. The sync
    // itself may well have gone through.
    std::map<std::string, std::string> outboxErrors;

    bool operator==(const VeltrixState &) const = default;

    std::optional<TallyCompany> linkedFor(const std::string &guid) const;
};

// The notice shown while another program on this PC holds the sync lock, and
// the answer to a "Sync now" it keeps from running.
inline constexpr const char *kElsewhereBadge = "Another connector on this PC is syncing Tally";
inline constexpr const char *kElsewhereHelp = "The Windows billing app is open on this PC and is syncing Tally already. "
                                              "Close it to let this connector sync; it takes over within half a minute.";
std::string elsewhereMessage();

// Is a scheduled sync due at `now`, given the settings and when the last one began?
bool isSyncDue(const VeltrixSettings &settings, const std::optional<QDateTime> &lastAutoSync, const QDateTime &now);

} // namespace veltrix
