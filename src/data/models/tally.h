#pragma once

// The records that carry Tally data through the connector, and the JSON form of
// every record exchanged with the billing service. Text is UTF-8. Amounts are
// debit positive wherever a field says so (TallyPrime itself writes debits
// negative; the parsers and the import requests convert).

#include <nlohmann/json.hpp>

#include <QDateTime>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace veltrix {

using OrderedJson = nlohmann::ordered_json;
using Json = nlohmann::json;

// ---- Upload records: built from TallyPrime's answers, sent to the service ----

struct TallyOpeningBill {
    std::string name;
    std::optional<std::string> date; // YYYY-MM-DD
    std::optional<std::int64_t> creditDays;
    double amount = 0; // debit positive

    OrderedJson toJson() const;
    // toJson().dump() written straight into `out`, without the document.
    void appendJson(std::string &out) const;
};

struct TallyLedger {
    std::string name;
    std::string parent;
    std::string primaryGroup;
    double openingBalance = 0; // debit positive
    std::optional<std::string> gstin; // at most 20 characters
    std::optional<std::string> phone; // at most 60
    std::optional<std::string> email; // at most 200
    std::optional<std::string> state; // at most 80
    std::optional<std::string> address; // lines joined with ", ", at most 1000
    std::optional<std::string> pincode; // at most 20
    std::optional<std::int64_t> creditDays;
    std::vector<TallyOpeningBill> openingBills;

    OrderedJson toJson() const;
    // toJson().dump() written straight into `out`, without the document.
    void appendJson(std::string &out) const;
};

struct TallyStockItem {
    std::string name;
    std::string parent;
    std::string unit; // at most 40
    std::optional<std::string> hsn; // at most 20
    std::optional<double> gstRate;
    double openingQty = 0;
    double openingValue = 0;
    double closingQty = 0;
    double closingValue = 0;

    OrderedJson toJson() const;
    // toJson().dump() written straight into `out`, without the document.
    void appendJson(std::string &out) const;
};

struct TallyStockValue {
    std::string asOf; // YYYY-MM-DD
    double value = 0; // rounded to 2 decimals

    OrderedJson toJson() const;
    // toJson().dump() written straight into `out`, without the document.
    void appendJson(std::string &out) const;
};

struct TallyEntry {
    std::string ledger;
    double amount = 0; // debit positive, rounded to 2 decimals

    OrderedJson toJson() const;
};

struct TallyBillAllocation {
    std::string ledger;
    std::string name; // at most 200
    std::string type = "New Ref"; // at most 40
    std::optional<std::int64_t> creditDays;
    double amount = 0; // debit positive, not rounded

    OrderedJson toJson() const;
};

struct TallyInventoryLine {
    std::string item;
    double qty = 0; // never negative
    std::string unit; // at most 40
    double rate = 0; // never negative
    double amount = 0; // never negative

    OrderedJson toJson() const;
};

struct TallyVoucher {
    std::string guid;
    std::int64_t alterId = 0;
    std::string date; // YYYY-MM-DD
    std::string voucherType; // at most 200
    std::string baseType; // at most 60
    std::optional<std::string> number; // at most 100
    std::optional<std::string> party; // at most 200
    std::optional<std::string> reference; // at most 200
    std::optional<std::string> narration; // at most 4000
    bool cancelled = false;
    bool optional = false;
    std::vector<TallyEntry> entries;
    std::vector<TallyBillAllocation> bills;
    std::vector<TallyInventoryLine> items;

    OrderedJson toJson() const;
    // The same JSON as toJson().dump(), appended to `out` without building the
    // document first: uploads write a hundred thousand of these.
    void appendJson(std::string &out) const;
};

// Identity, alteration id and date of a voucher; finds changed months and
// deleted vouchers. Never leaves the program.
struct TallyVoucherStub {
    std::string guid;
    std::int64_t alterId = 0;
    std::optional<std::string> date;
};

// ---- Service records: read strictly from the service's answers ----

struct TallyMirrorMismatch {
    std::string party;
    double app = 0;
    double tally = 0;

    bool operator==(const TallyMirrorMismatch &) const = default;
};

struct TallyMirrorReport {
    std::int64_t parties = 0;
    std::int64_t items = 0;
    std::int64_t invoices = 0;
    std::int64_t payments = 0;
    std::int64_t expenses = 0;
    std::vector<TallyMirrorMismatch> mismatches;
    std::map<std::string, std::int64_t> skipped;

    static TallyMirrorReport fromJson(const Json &json);
    bool operator==(const TallyMirrorReport &) const = default;
};

struct TallyCompany {
    std::string id;
    std::string guid;
    std::string name;
    std::optional<std::string> dataPath;
    std::int64_t altMstId = 0;
    std::int64_t altVchId = 0;
    std::int64_t syncedAlterId = 0;
    std::optional<QDateTime> lastSyncAt; // local time
    std::optional<std::string> lastSyncError;
    std::int64_t voucherCount = 0;
    std::int64_t ledgerCount = 0;
    std::int64_t stockItemCount = 0;
    std::optional<std::string> mirrorFirmId;
    std::optional<TallyMirrorReport> mirrorReport;

    static TallyCompany fromJson(const Json &json);
    bool operator==(const TallyCompany &other) const;
};

struct TallyOutboxBill {
    std::string name;
    std::string type; // a TallyPrime bill type such as "New Ref"
    std::optional<std::int64_t> creditDays;
    double amount = 0; // debit positive

    static TallyOutboxBill fromJson(const Json &json);
    OrderedJson toJson() const;
};

struct TallyOutboxEntry {
    std::string ledger;
    double amount = 0; // debit positive
    std::vector<TallyOutboxBill> bills;

    static TallyOutboxEntry fromJson(const Json &json);
    OrderedJson toJson() const;
};

struct TallyOutboxItem {
    std::string item;
    double qty = 0;
    std::string unit;
    double rate = 0;
    double amount = 0;
    std::string ledger; // the sales or purchase ledger the line is booked to

    static TallyOutboxItem fromJson(const Json &json);
    OrderedJson toJson() const;
};

struct TallyOutboxVoucher {
    std::string voucherType;
    std::string baseType;
    std::string date; // YYYY-MM-DD
    std::optional<std::string> number;
    std::optional<std::string> party;
    std::optional<std::string> reference;
    std::optional<std::string> narration;
    std::vector<TallyOutboxEntry> entries;
    std::vector<TallyOutboxItem> items;

    // Stock lines are credited for sales and debit notes, debited otherwise.
    bool itemsCredit() const { return baseType == "Sales" || baseType == "Debit Note"; }

    static TallyOutboxVoucher fromJson(const Json &json);
    OrderedJson toJson() const;
};

struct TallyOutboxClaim {
    std::string id;
    std::string action; // "alter", "cancel", anything else creates
    TallyOutboxVoucher voucher;
    std::optional<std::string> targetGuid;
    std::string marker;
    std::int64_t attempts = 0;
    // Set for a claimed row that could not be read: why, as a sentence for the
    // service. Only `id` is filled besides.
    std::optional<std::string> unreadable;

    static TallyOutboxClaim fromJson(const Json &json);
};

struct TallyOutboxRow {
    std::string id;
    std::string action;
    std::string status;
    TallyOutboxVoucher voucher;
    double total = 0;
    std::optional<std::string> error;

    static TallyOutboxRow fromJson(const Json &json);
};

// ---- Internal records ----

struct TallySyncProgress {
    std::string message;
    std::optional<double> fraction; // 0 to 1; null when the share done cannot be told

    bool operator==(const TallySyncProgress &) const = default;
};

struct TallyOutboxReport {
    std::int64_t sent = 0;
    // The claimed vouchers whose outcome is not known yet (TallyPrime's answer
    // went missing or could not be read, or a refusal could not be reported),
    // each described for the user; the next delivery settles them.
    std::vector<std::string> unsettled;
    // Vouchers TallyPrime has (counted in `sent`) whose success the service
    // could not be told; the next delivery finds them by their marker and
    // tells it.
    std::vector<std::string> unreported;
    // A report was refused because the session has ended (401).
    bool sessionEnded = false;
};

struct TallyImportResult {
    std::int64_t created = 0;
    std::int64_t altered = 0;
    std::int64_t cancelled = 0;
    std::int64_t errors = 0;
    std::int64_t exceptions = 0;
    std::optional<std::string> lastVchId;
    std::vector<std::string> lineErrors;
};

// Cuts text to at most `maxUnits` UTF-16 code units without splitting a
// surrogate pair (the pair is dropped whole). Texts sent to the service are
// limited this way.
std::string capUtf16(std::string_view utf8, std::size_t maxUnits);

} // namespace veltrix
