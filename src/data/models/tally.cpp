#include "data/models/tally.h"

#include "data/models/json_read.h"

#include <algorithm>
#include <cmath>

namespace veltrix {

namespace jr = json_read;

namespace {

// A non-finite number would be written as JSON null, which the service reads as
// a missing amount; an amount that large is unreadable input, so it goes as 0.
double finite(double value) { return std::isfinite(value) ? value : 0.0; }

template <typename T>
OrderedJson nullable(const std::optional<T> &value)
{
    return value ? OrderedJson(*value) : OrderedJson(nullptr);
}

template <typename Record>
OrderedJson arrayOf(const std::vector<Record> &records)
{
    OrderedJson array = OrderedJson::array();
    for (const Record &record : records)
        array.push_back(record.toJson());
    return array;
}

template <typename Record>
std::vector<Record> readList(const Json &array)
{
    std::vector<Record> records;
    records.reserve(array.size());
    for (const Json &element : array)
        records.push_back(Record::fromJson(element));
    return records;
}

QDateTime readDateTime(const std::string &text, const char *key)
{
    const QDateTime parsed = QDateTime::fromString(QString::fromStdString(text), Qt::ISODateWithMs);
    if (!parsed.isValid())
        throw JsonReadError(std::string("The service's answer has an unreadable date and time in \"") + key + "\".");
    return parsed.toLocalTime();
}

std::optional<QDateTime> optionalDateTime(const Json &object, const char *key)
{
    const std::optional<std::string> text = jr::optionalString(object, key);
    if (!text)
        return std::nullopt;
    return readDateTime(*text, key);
}

} // namespace

// ---- Upload records ----

OrderedJson TallyOpeningBill::toJson() const
{
    return {{"name", name}, {"date", nullable(date)}, {"creditDays", nullable(creditDays)}, {"amount", finite(amount)}};
}

OrderedJson TallyLedger::toJson() const
{
    return {{"name", name},
            {"parent", parent},
            {"primaryGroup", primaryGroup},
            {"openingBalance", finite(openingBalance)},
            {"gstin", nullable(gstin)},
            {"phone", nullable(phone)},
            {"email", nullable(email)},
            {"state", nullable(state)},
            {"address", nullable(address)},
            {"pincode", nullable(pincode)},
            {"creditDays", nullable(creditDays)},
            {"openingBills", arrayOf(openingBills)}};
}

OrderedJson TallyStockItem::toJson() const
{
    return {{"name", name},
            {"parent", parent},
            {"unit", unit},
            {"hsn", nullable(hsn)},
            {"gstRate", gstRate ? OrderedJson(finite(*gstRate)) : OrderedJson(nullptr)},
            {"openingQty", finite(openingQty)},
            {"openingValue", finite(openingValue)},
            {"closingQty", finite(closingQty)},
            {"closingValue", finite(closingValue)}};
}

OrderedJson TallyStockValue::toJson() const
{
    return {{"asOf", asOf}, {"value", finite(value)}};
}

OrderedJson TallyEntry::toJson() const
{
    return {{"ledger", ledger}, {"amount", finite(amount)}};
}

OrderedJson TallyBillAllocation::toJson() const
{
    return {{"ledger", ledger},
            {"name", name},
            {"type", type},
            {"creditDays", nullable(creditDays)},
            {"amount", finite(amount)}};
}

OrderedJson TallyInventoryLine::toJson() const
{
    return {{"item", item}, {"qty", finite(qty)}, {"unit", unit}, {"rate", finite(rate)}, {"amount", finite(amount)}};
}

OrderedJson TallyVoucher::toJson() const
{
    return {{"guid", guid},
            {"alterId", alterId},
            {"date", date},
            {"voucherType", voucherType},
            {"baseType", baseType},
            {"number", nullable(number)},
            {"party", nullable(party)},
            {"reference", nullable(reference)},
            {"narration", nullable(narration)},
            {"cancelled", cancelled},
            {"optional", optional},
            {"entries", arrayOf(entries)},
            {"bills", arrayOf(bills)},
            {"items", arrayOf(items)}};
}

// ---- Service records ----

TallyMirrorReport TallyMirrorReport::fromJson(const Json &json)
{
    const Json &o = jr::object(json, "mirror report");
    TallyMirrorReport report;
    report.parties = jr::requiredInteger(o, "parties");
    report.items = jr::requiredInteger(o, "items");
    report.invoices = jr::requiredInteger(o, "invoices");
    report.payments = jr::requiredInteger(o, "payments");
    report.expenses = jr::requiredInteger(o, "expenses");
    for (const Json &element : jr::requiredArray(o, "mismatches")) {
        const Json &m = jr::object(element, "mismatch");
        report.mismatches.push_back({jr::requiredString(m, "party"), jr::number(m, "app"), jr::number(m, "tally")});
    }
    const Json &skipped = jr::requiredObject(o, "skipped");
    for (auto it = skipped.begin(); it != skipped.end(); ++it)
        report.skipped[it.key()] = jr::requiredInteger(skipped, it.key().c_str());
    return report;
}

TallyCompany TallyCompany::fromJson(const Json &json)
{
    const Json &o = jr::object(json, "company");
    TallyCompany company;
    company.id = jr::requiredString(o, "id");
    company.guid = jr::requiredString(o, "guid");
    company.name = jr::requiredString(o, "name");
    company.dataPath = jr::optionalString(o, "dataPath");
    jr::optionalString(o, "booksFrom");
    jr::optionalString(o, "tallyVersion");
    company.altMstId = jr::requiredInteger(o, "altMstId");
    company.altVchId = jr::requiredInteger(o, "altVchId");
    company.syncedAlterId = jr::requiredInteger(o, "syncedAlterId");
    company.lastSyncAt = optionalDateTime(o, "lastSyncAt");
    company.lastSyncError = jr::optionalString(o, "lastSyncError");
    company.voucherCount = jr::requiredInteger(o, "voucherCount");
    company.ledgerCount = jr::requiredInteger(o, "ledgerCount");
    company.stockItemCount = jr::requiredInteger(o, "stockItemCount");
    jr::optionalString(o, "lastVoucherDate");
    company.mirrorFirmId = jr::optionalString(o, "mirrorFirmId");
    if (const Json *report = jr::optionalObject(o, "mirrorReport"))
        company.mirrorReport = TallyMirrorReport::fromJson(*report);
    return company;
}

bool TallyCompany::operator==(const TallyCompany &other) const
{
    // The mirror report is an account of the service's own work, not of the
    // company: it does not make two companies differ.
    return id == other.id && guid == other.guid && name == other.name && dataPath == other.dataPath
        && altMstId == other.altMstId && altVchId == other.altVchId && syncedAlterId == other.syncedAlterId
        && lastSyncAt == other.lastSyncAt && lastSyncError == other.lastSyncError
        && voucherCount == other.voucherCount && ledgerCount == other.ledgerCount
        && stockItemCount == other.stockItemCount && mirrorFirmId == other.mirrorFirmId;
}

TallyOutboxBill TallyOutboxBill::fromJson(const Json &json)
{
    const Json &o = jr::object(json, "bill");
    TallyOutboxBill bill;
    bill.name = jr::requiredString(o, "name");
    bill.type = jr::requiredString(o, "type");
    bill.creditDays = jr::optionalInteger(o, "creditDays");
    bill.amount = jr::number(o, "amount");
    return bill;
}

OrderedJson TallyOutboxBill::toJson() const
{
    OrderedJson json = {{"name", name}, {"type", type}};
    if (creditDays)
        json["creditDays"] = *creditDays;
    json["amount"] = finite(amount);
    return json;
}

TallyOutboxEntry TallyOutboxEntry::fromJson(const Json &json)
{
    const Json &o = jr::object(json, "entry");
    TallyOutboxEntry entry;
    entry.ledger = jr::requiredString(o, "ledger");
    entry.amount = jr::number(o, "amount");
    if (const Json *bills = jr::optionalArray(o, "bills"))
        entry.bills = readList<TallyOutboxBill>(*bills);
    return entry;
}

OrderedJson TallyOutboxEntry::toJson() const
{
    OrderedJson json = {{"ledger", ledger}, {"amount", finite(amount)}};
    if (!bills.empty())
        json["bills"] = arrayOf(bills);
    return json;
}

TallyOutboxItem TallyOutboxItem::fromJson(const Json &json)
{
    const Json &o = jr::object(json, "item");
    TallyOutboxItem item;
    item.item = jr::requiredString(o, "item");
    item.qty = jr::number(o, "qty");
    item.unit = jr::optionalString(o, "unit").value_or(std::string());
    item.rate = jr::number(o, "rate");
    item.amount = jr::number(o, "amount");
    item.ledger = jr::requiredString(o, "ledger");
    return item;
}

OrderedJson TallyOutboxItem::toJson() const
{
    return {{"item", item},
            {"qty", finite(qty)},
            {"unit", unit},
            {"rate", finite(rate)},
            {"amount", finite(amount)},
            {"ledger", ledger}};
}

TallyOutboxVoucher TallyOutboxVoucher::fromJson(const Json &json)
{
    const Json &o = jr::object(json, "voucher");
    TallyOutboxVoucher voucher;
    voucher.voucherType = jr::requiredString(o, "voucherType");
    voucher.baseType = jr::requiredString(o, "baseType");
    voucher.date = jr::requiredString(o, "date");
    voucher.number = jr::optionalString(o, "number");
    voucher.party = jr::optionalString(o, "party");
    voucher.reference = jr::optionalString(o, "reference");
    voucher.narration = jr::optionalString(o, "narration");
    voucher.entries = readList<TallyOutboxEntry>(jr::requiredArray(o, "entries"));
    voucher.items = readList<TallyOutboxItem>(jr::requiredArray(o, "items"));
    return voucher;
}

OrderedJson TallyOutboxVoucher::toJson() const
{
    OrderedJson json = {{"voucherType", voucherType}, {"baseType", baseType}, {"date", date}};
    if (number)
        json["number"] = *number;
    if (party)
        json["party"] = *party;
    if (reference)
        json["reference"] = *reference;
    if (narration)
        json["narration"] = *narration;
    json["entries"] = arrayOf(entries);
    json["items"] = arrayOf(items);
    return json;
}

TallyOutboxClaim TallyOutboxClaim::fromJson(const Json &json)
{
    const Json &o = jr::object(json, "outbox voucher");
    TallyOutboxClaim claim;
    claim.id = jr::requiredString(o, "id");
    claim.action = jr::requiredString(o, "action");
    claim.voucher = TallyOutboxVoucher::fromJson(jr::requiredObject(o, "voucher"));
    claim.targetGuid = jr::optionalString(o, "targetGuid");
    claim.marker = jr::requiredString(o, "marker");
    claim.attempts = jr::requiredInteger(o, "attempts");
    return claim;
}

TallyOutboxRow TallyOutboxRow::fromJson(const Json &json)
{
    const Json &o = jr::object(json, "outbox row");
    TallyOutboxRow row;
    row.id = jr::requiredString(o, "id");
    row.action = jr::requiredString(o, "action");
    row.status = jr::requiredString(o, "status");
    row.voucher = TallyOutboxVoucher::fromJson(jr::requiredObject(o, "voucher"));
    row.total = jr::number(o, "total");
    jr::requiredString(o, "marker");
    jr::requiredInteger(o, "attempts");
    row.error = jr::optionalString(o, "error");
    jr::optionalString(o, "createdBy");
    jr::optionalString(o, "approvedBy");
    jr::optionalString(o, "rejectReason");
    readDateTime(jr::requiredString(o, "createdAt"), "createdAt");
    optionalDateTime(o, "postedAt");
    return row;
}

// ---- Text limits ----

std::string capUtf16(std::string_view utf8, std::size_t maxUnits)
{
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        std::size_t len = 1;
        if (lead >= 0xF0)
            len = 4;
        else if (lead >= 0xE0)
            len = 3;
        else if (lead >= 0xC0)
            len = 2;
        // Characters beyond the Basic Multilingual Plane are a surrogate pair in
        // UTF-16: they fit whole or not at all.
        const std::size_t unitsHere = len == 4 ? 2 : 1;
        if (units + unitsHere > maxUnits)
            break;
        units += unitsHere;
        i = std::min(i + len, utf8.size());
    }
    return std::string(utf8.substr(0, i));
}

} // namespace veltrix
