#pragma once

// Readers of TallyPrime's master exports: the parent maps of groups and of
// voucher types, ledgers with their primary group, contact data and opening
// bills, stock items, and the company's closing stock value. Pure functions of
// the parsed answer; odd content reads as 0, an empty text or null.

#include "data/models/tally.h"
#include "features/tally/gateway/tally_xml.h"

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace veltrix::tally_xml {

// Hashes std::string and std::string_view alike, so maps keyed by name can be
// searched with a view.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// Group (or voucher type) name to its parent's name; "" when it has none.
using ParentMap = std::unordered_map<std::string, std::string, NameHash, std::equal_to<>>;
using NameSet = std::unordered_set<std::string, NameHash, std::equal_to<>>;

// TallyPrime's reserved groups, at which the walk for a ledger's primary group
// stops even though they are not top-level groups.
const NameSet &reservedGroups();

// Every element called `tag` ("GROUP" or "VOUCHERTYPE") with a name; a later
// element of the same name replaces the parent stored for it.
ParentMap parseParents(const TallyDocument &document, const char *tag);

// Walks up the parents from `name` until a name in `stopAt`, a top-level name
// (no parent, an empty one or "Primary" in any case), or a name already seen.
// "" gives "".
std::string rootOf(std::string_view name, const ParentMap &parents, const NameSet &stopAt = {});

std::vector<TallyLedger> parseLedgers(const TallyDocument &document, const ParentMap &groups);

std::vector<TallyStockItem> parseStockItems(const TallyDocument &document);

// The sum of the closing values of all stock items, rounded to 2 decimals.
double parseStockValue(const TallyDocument &document);

} // namespace veltrix::tally_xml
