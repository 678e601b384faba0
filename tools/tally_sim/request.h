#pragma once

// Reading what a client asks the stand-in TallyPrime: the export envelope of a
// TDL collection (ID, TYPE, FETCH, static variables, filters and their
// formulas, object formulas) and the import envelope of vouchers. Tags are
// matched ignoring case, as TallyPrime does.

#include "tally_sim/sim_text.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrix::tally_sim {

// The two formulas the stand-in evaluates; any other makes the request unknown.
struct Formula {
    enum class Kind { AlterIdAbove, NarrationContains };
    Kind kind = Kind::AlterIdAbove;
    std::int64_t number = 0;
    std::string text;
};
std::optional<Formula> parseFormula(std::string_view text);

struct ExportRequest {
    std::string id; // request ID, also the collection's NAME
    std::string type; // TDL type, normalised: Company, Group, Ledger, StockItem, VoucherType, Voucher
    std::vector<std::string> fetch; // upper case, as listed
    std::optional<std::string> company;
    std::optional<Date> from;
    std::optional<Date> to;
    std::vector<Formula> filters;
    // A collection of OBJECTS with local formulas (the release probe).
    bool objects = false;
    std::string objectName;
    std::vector<std::pair<std::string, std::string>> localFormulas; // name, expression
};

struct ImportBill {
    std::string name, type, creditPeriod, amount;
};
struct ImportLedgerLine {
    std::string ledger, amount, deemedPositive, isParty;
    std::vector<ImportBill> bills;
};
struct ImportAllocation {
    std::string ledger, amount;
};
struct ImportStockLine {
    std::string item, rate, amount, actualQty, billedQty, deemedPositive;
    std::vector<ImportAllocation> allocations;
};
struct ImportVoucher {
    // Attributes of the VOUCHER element.
    std::string action, remoteId, vchType, objView, dateAttr, tagName, tagValue;
    // Child elements; the flags say whether the element was there at all.
    std::string date, typeName, number, party, reference, narration, isCancelled, isOptional, isInvoice;
    bool hasDate = false, hasNumber = false, hasParty = false, hasReference = false, hasNarration = false;
    bool hasLedgerLists = false, hasStockLists = false;
    std::vector<ImportLedgerLine> lines;
    std::vector<ImportStockLine> stock;
};

struct ImportRequest {
    std::string reportName;
    std::optional<std::string> company;
    std::vector<ImportVoucher> vouchers;
};

struct ParsedRequest {
    enum class Kind { Export, Import, Unknown };
    Kind kind = Kind::Unknown;
    // Name under which the request is counted and faults are matched:
    // "version", the collection ID, "import", "cancel" or "unknown".
    std::string countKey = "unknown";
    ExportRequest exportRequest;
    ImportRequest importRequest;
};

// `body` is the request text in UTF-8 (see decodeRequest).
ParsedRequest parseRequest(std::string_view body);

} // namespace veltrix::tally_sim
