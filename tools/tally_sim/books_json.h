#pragma once

// JSON forms of the books for the control interface. Amounts keep TallyPrime's
// sign (a debit is negative) so that what a test reads here matches the XML;
// dates are YYYY-MM-DD; the reserved Primary parent is written "Primary".

#include "tally_sim/books.h"

#include <nlohmann/json.hpp>

#include <string>

namespace veltrix::tally_sim {

using Json = nlohmann::ordered_json;

// Thrown by the readers with a sentence for the control client.
struct JsonInputError {
    std::string message;
};

Json companyToJson(const Company &company);
Json voucherToJson(const Company &company, const Voucher &voucher);
Json ledgerToJson(const Company &company, const Ledger &ledger);
Json itemToJson(const Company &company, const StockItem &item);
Json groupToJson(const Company &company, const Group &group);

// Readers resolve names against the company. `base` is the object being
// altered (keys left out keep its values) or a fresh one.
Voucher voucherFromJson(const Company &company, const Json &json, Voucher base);
Ledger ledgerFromJson(const Company &company, const Json &json, Ledger base);
StockItem itemFromJson(const Company &company, const Json &json, StockItem base);
Group groupFromJson(const Company &company, const Json &json, Group base);

} // namespace veltrix::tally_sim
