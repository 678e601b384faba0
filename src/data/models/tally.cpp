/*
 * Turns accounting records into JSON for upload and reads the service's answers back into structs.
 * Uploads have two routes: toJson builds an ordered tree, while appendJson writes the same keys in
 * the same order straight into a string, so a change to one has to be made in the other. Reading
 * goes through the json_read checks, and nested records are read by their own fromJson, so a
 * failure deep inside throws out of the outermost read. A missing optional is written as null in
 * upload records but left out of outbox ones.
 */
#include "data/models/tally.h"

#include "data/models/format_error.h"
#include "data/models/json_read.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

namespace veltrix {

namespace jr = json_read;

namespace {

// A non-finite number would be written as JSON null, which the service reads as
// a missing amount; an amount that large is unreadable input, so it goes as 0.
double finite(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

// An empty optional becomes an explicit null, so the key stays in the record. Both branches are
// spelled as OrderedJson because the conditional needs one common type.
template <typename T>
OrderedJson nullable(const std::optional<T> &value)
{
    return value ? OrderedJson(*value) : OrderedJson(nullptr);
}

template <typename Record>
OrderedJson arrayOf(const std::vector<Record> &records)
{
    OrderedJson array = OrderedJson::array();
    // The JSON type has no reserve of its own, so this reaches the vector inside it; without it a
    // long list would regrow and move its elements repeatedly.
    array.get_ref<OrderedJson::array_t &>().reserve(records.size());
    for (const Record &record : records)
        array.push_back(record.toJson());
    return array;
}

// Takes one key and value off the front and recurses on the rest, so members land in argument
// order. It appends to the ordered map's underlying vector without looking for an existing key; a
// repeated key would therefore appear twice in the output.
template <typename Value, typename... Rest>
void putFields(OrderedJson::object_t &object, const char *key, Value &&value, Rest &&...rest)
{
    object.emplace_back(key, OrderedJson(std::forward<Value>(value)));
    if constexpr (sizeof...(Rest) > 0)
        putFields(object, std::forward<Rest>(rest)...);
}

// An object with the keys in the order given (all different). nlohmann's
// initializer lists first build a two-element array for every key; a sync
// uploads a hundred thousand vouchers, and that alone cost more than a second.
template <typename... Fields>
OrderedJson objectOf(Fields &&...fields)
{
    static_assert(sizeof...(Fields) % 2 == 0, "key, value, key, value...");
    OrderedJson json(OrderedJson::value_t::object);
    auto &object = json.get_ref<OrderedJson::object_t &>();
    object.reserve(sizeof...(Fields) / 2);
    putFields(object, std::forward<Fields>(fields)...);
    return json;
}

// An element that fails its own fromJson throws, and the records read before it are discarded with
// the vector.
template <typename Record>
std::vector<Record> readList(const Json &array)
{
    std::vector<Record> records;
    records.reserve(array.size());
    for (const Json &element : array)
        records.push_back(Record::fromJson(element));
    return records;
}

// Reads ISO 8601 with or without milliseconds. A text with an offset or Z keeps its instant and is
// shifted to the machine's zone; one without is taken as local time. Text that cannot be parsed
// raises FormatError, not the JsonReadError of a wrong type, so callers of fromJson can meet
// either.
QDateTime readDateTime(const std::string &text, const char *key)
{
    const QDateTime parsed = QDateTime::fromString(QString::fromStdString(text), Qt::ISODateWithMs);
    if (!parsed.isValid())
        throw FormatError(std::string("The service's answer has an unreadable date and time in \"") + key + "\".");
    return parsed.toLocalTime();
}

// Only an absent or null member means no date; an empty string goes to the parser and fails there.
std::optional<QDateTime> optionalDateTime(const Json &object, const char *key)
{
    const std::optional<std::string> text = jr::optionalString(object, key);
    if (!text)
        return std::nullopt;
    return readDateTime(*text, key);
}


// ---- JSON text written directly, as nlohmann's dump writes it ----

// Strict UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool isValidUtf8(std::string_view s)
{
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        char32_t cp = 0;
        // C0 and C1 could only start overlong two-byte forms. Beginning at C2 rules those out,
        // which is why the check after the loop covers lengths 3 and 4 only.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + length > n)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E2 82 B9 starts as 0x2, becomes 0x82 and ends
            // as 0x20B9, the rupee sign.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // The byte pattern alone is not enough: E0 80 AF has the right shape but decodes to 0x2F,
        // which fits in one byte, so it is refused as overlong.
        if ((length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)))
            || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += length;
    }
    return true;
}

// Printable ASCII without a quote or a backslash: written as it stands.
bool needsNoEscape(std::string_view s)
{
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\')
            return false;
    }
    return true;
}

void appendString(std::string &out, std::string_view s)
{
    // Nearly every text (GUIDs, dates, names, numbers) takes the short way.
    if (needsNoEscape(s)) {
        out += '"';
        out += s;
        out += '"';
        return;
    }
    if (!isValidUtf8(s)) {
        // Rare: let nlohmann replace what is malformed, exactly as dump would.
        out += OrderedJson(std::string(s)).dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
        return;
    }
    out += '"';
    std::size_t from = 0;
    // Copies ordinary bytes in runs, with from marking the start of the run not yet written. For
    // a"b the quote at index 1 flushes a, writes its escape and moves from to 2; the append after
    // the loop writes b. Bytes of multi-byte characters are 0x80 or higher, so they stay inside a
    // run.
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(s.substr(from, i - from));
        from = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default: {
            char escaped[8];
            // Control byte 1F becomes a backslash, u and 001f: six characters and the terminator,
            // which fit in the eight reserved.
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
        }
        }
    }
    out.append(s.substr(from));
    out += '"';
}

// An optional holding an empty text is written as "", and only an empty optional as null. The
// record writers wrap plain strings in std::string_view because a std::string converts equally
// well to either overload's parameter, which would make the call ambiguous.
void appendString(std::string &out, const std::optional<std::string> &s)
{
    if (s)
        appendString(out, std::string_view(*s));
    else
        out += "null";
}

// A finite double as nlohmann writes it where the two notations agree (fixed,
// with ".0" on whole numbers); outside that range nlohmann writes it itself.
void appendNumber(std::string &out, double value)
{
    value = finite(value);
    const double magnitude = std::fabs(value);
    // Nearly every amount is whole paise: the double nearest to a decimal of
    // two places, whose shortest form is that decimal with its trailing
    // zeros dropped, written here without the general conversion.
    if (magnitude >= 1e-2 && magnitude < 1e13) {
        const double paise = std::round(value * 100.0);
        // The exact comparison decides whether two decimals are enough. 1234.5 rounds to 123450
        // paise, which divides back to 1234.5 and is written here; 0.125 rounds to 13, which gives
        // 0.13, so it falls through to the general conversion.
        if (paise / 100.0 == value) {
            // Values below 1e13 give at most about 1e15 paise, well inside both a double's exact
            // whole numbers and a 64-bit integer.
            const auto whole = static_cast<std::int64_t>(std::fabs(paise));
            // The sign is written by itself because the digits come from the absolute value; for
            // -0.5 the whole part is 0 and could not carry it.
            if (value < 0)
                out += '-';
            char digits[24];
            const auto end = std::to_chars(digits, digits + sizeof digits, whole / 100).ptr;
            out.append(digits, end);
            const auto cents = static_cast<int>(whole % 100);
            out += '.';
            // The first decimal is written even when zero, so 12 becomes 12.0 as nlohmann has it;
            // the second only when it is not zero, so 12.50 becomes 12.5 and 12.05 stays 12.05.
            out += static_cast<char>('0' + cents / 10);
            if (cents % 10 != 0)
                out += static_cast<char>('0' + cents % 10);
            return;
        }
    }
    // Very small and very large values get an exponent from nlohmann, so it writes them itself.
    // Zero is below the lower bound too but must not go that way by the range test; it takes the
    // fixed form below, as 0 with .0 added.
    if (magnitude != 0.0 && (magnitude < 1e-4 || magnitude >= 1e15)) {
        out += OrderedJson(value).dump();
        return;
    }
    char digits[64];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed);
    if (error != std::errc()) {
        out += OrderedJson(value).dump();
        return;
    }
    const std::string_view text(digits, static_cast<std::size_t>(end - digits));
    out += text;
    if (text.find('.') == std::string_view::npos)
        out += ".0";
}

// The longest 64-bit value is 20 characters with its sign, so the buffer cannot run out and the
// result needs no error check.
void appendInteger(std::string &out, std::int64_t value)
{
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

void appendInteger(std::string &out, const std::optional<std::int64_t> &value)
{
    if (value)
        appendInteger(out, *value);
    else
        out += "null";
}

// N counts the literal's closing zero, hence N - 1. The key is copied without escaping, so it must
// hold no quote, backslash or control character. The comma goes before the key, and first leaves
// it out right after an opening brace.
template <std::size_t N>
void appendKey(std::string &out, const char (&key)[N], bool first = false)
{
    if (!first)
        out += ',';
    out += '"';
    out.append(key, N - 1);
    out += "\":";
}

} // namespace

// ---- Upload records ----

OrderedJson TallyOpeningBill::toJson() const
{
    return objectOf("name", name, "date", nullable(date), "creditDays", nullable(creditDays), "amount", finite(amount));
}

OrderedJson TallyLedger::toJson() const
{
    return objectOf("name", name, "parent", parent, "primaryGroup", primaryGroup, "openingBalance",
                    finite(openingBalance), "gstin", nullable(gstin), "phone", nullable(phone), "email",
                    nullable(email), "state", nullable(state), "address", nullable(address), "pincode",
                    nullable(pincode), "creditDays", nullable(creditDays), "openingBills", arrayOf(openingBills));
}

// The rate is unwrapped by hand because nullable would pass a non-finite value on unchanged, while
// finite turns it into 0.
OrderedJson TallyStockItem::toJson() const
{
    return objectOf("name", name, "parent", parent, "unit", unit, "hsn", nullable(hsn), "gstRate",
                    gstRate ? OrderedJson(finite(*gstRate)) : OrderedJson(nullptr), "openingQty", finite(openingQty),
                    "openingValue", finite(openingValue), "closingQty", finite(closingQty), "closingValue",
                    finite(closingValue));
}

OrderedJson TallyStockValue::toJson() const
{
    return objectOf("asOf", asOf, "value", finite(value));
}

OrderedJson TallyEntry::toJson() const
{
    return objectOf("ledger", ledger, "amount", finite(amount));
}

OrderedJson TallyBillAllocation::toJson() const
{
    return objectOf("ledger", ledger, "name", name, "type", type, "creditDays", nullable(creditDays), "amount",
                    finite(amount));
}

OrderedJson TallyInventoryLine::toJson() const
{
    return objectOf("item", item, "qty", finite(qty), "unit", unit, "rate", finite(rate), "amount", finite(amount));
}

OrderedJson TallyVoucher::toJson() const
{
    return objectOf("guid", guid, "alterId", alterId, "date", date, "voucherType", voucherType, "baseType", baseType,
                    "number", nullable(number), "party", nullable(party), "reference", nullable(reference), "narration",
                    nullable(narration), "cancelled", cancelled, "optional", optional, "entries", arrayOf(entries),
                    "bills", arrayOf(bills), "items", arrayOf(items));
}

// The opening brace and first key are one literal, so every later appendKey can put its comma in
// front. The caller supplies any comma between two bills.
void TallyOpeningBill::appendJson(std::string &out) const
{
    out += "{\"name\":";
    appendString(out, std::string_view(name));
    appendKey(out, "date");
    appendString(out, date);
    appendKey(out, "creditDays");
    appendInteger(out, creditDays);
    appendKey(out, "amount");
    appendNumber(out, amount);
    out += '}';
}

void TallyLedger::appendJson(std::string &out) const
{
    out += "{\"name\":";
    appendString(out, std::string_view(name));
    appendKey(out, "parent");
    appendString(out, std::string_view(parent));
    appendKey(out, "primaryGroup");
    appendString(out, std::string_view(primaryGroup));
    appendKey(out, "openingBalance");
    appendNumber(out, openingBalance);
    appendKey(out, "gstin");
    appendString(out, gstin);
    appendKey(out, "phone");
    appendString(out, phone);
    appendKey(out, "email");
    appendString(out, email);
    appendKey(out, "state");
    appendString(out, state);
    appendKey(out, "address");
    appendString(out, address);
    appendKey(out, "pincode");
    appendString(out, pincode);
    appendKey(out, "creditDays");
    appendInteger(out, creditDays);
    appendKey(out, "openingBills");
    out += '[';
    // Commas go before each bill except the first, so a ledger without bills gets [] and no
    // trailing comma.
    for (std::size_t i = 0; i < openingBills.size(); ++i) {
        if (i > 0)
            out += ',';
        openingBills[i].appendJson(out);
    }
    out += "]}";
}

void TallyStockItem::appendJson(std::string &out) const
{
    out += "{\"name\":";
    appendString(out, std::string_view(name));
    appendKey(out, "parent");
    appendString(out, std::string_view(parent));
    appendKey(out, "unit");
    appendString(out, std::string_view(unit));
    appendKey(out, "hsn");
    appendString(out, hsn);
    appendKey(out, "gstRate");
    // An absent rate is null and a rate of zero is 0.0, so the two stay apart in the upload.
    if (gstRate)
        appendNumber(out, *gstRate);
    else
        out += "null";
    appendKey(out, "openingQty");
    appendNumber(out, openingQty);
    appendKey(out, "openingValue");
    appendNumber(out, openingValue);
    appendKey(out, "closingQty");
    appendNumber(out, closingQty);
    appendKey(out, "closingValue");
    appendNumber(out, closingValue);
    out += '}';
}

void TallyStockValue::appendJson(std::string &out) const
{
    out += "{\"asOf\":";
    appendString(out, std::string_view(asOf));
    appendKey(out, "value");
    appendNumber(out, value);
    out += '}';
}

// Entries, bills and items are written out inside this method rather than by methods of their own.
// A key changed in the toJson of TallyEntry, TallyBillAllocation or TallyInventoryLine has to be
// changed in the matching loop here as well, or the two routes drift apart.
void TallyVoucher::appendJson(std::string &out) const
{
    out += "{\"guid\":";
    appendString(out, std::string_view(guid));
    appendKey(out, "alterId");
    appendInteger(out, alterId);
    appendKey(out, "date");
    appendString(out, std::string_view(date));
    appendKey(out, "voucherType");
    appendString(out, std::string_view(voucherType));
    appendKey(out, "baseType");
    appendString(out, std::string_view(baseType));
    appendKey(out, "number");
    appendString(out, number);
    appendKey(out, "party");
    appendString(out, party);
    appendKey(out, "reference");
    appendString(out, reference);
    appendKey(out, "narration");
    appendString(out, narration);
    appendKey(out, "cancelled");
    out += cancelled ? "true" : "false";
    appendKey(out, "optional");
    out += optional ? "true" : "false";
    appendKey(out, "entries");
    out += '[';
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The separating comma comes with the brace, and the first key passes true so that none
        // follows the brace. Two entries come out as
        // {"ledger":"Cash","amount":-500.0},{"ledger":"Sales","amount":500.0}.
        out += i == 0 ? "{" : ",{";
        appendKey(out, "ledger", true);
        appendString(out, std::string_view(entries[i].ledger));
        appendKey(out, "amount");
        appendNumber(out, entries[i].amount);
        out += '}';
    }
    out += ']';
    appendKey(out, "bills");
    out += '[';
    for (std::size_t i = 0; i < bills.size(); ++i) {
        const TallyBillAllocation &bill = bills[i];
        out += i == 0 ? "{" : ",{";
        appendKey(out, "ledger", true);
        appendString(out, std::string_view(bill.ledger));
        appendKey(out, "name");
        appendString(out, std::string_view(bill.name));
        appendKey(out, "type");
        appendString(out, std::string_view(bill.type));
        appendKey(out, "creditDays");
        appendInteger(out, bill.creditDays);
        appendKey(out, "amount");
        appendNumber(out, bill.amount);
        out += '}';
    }
    out += ']';
    appendKey(out, "items");
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
        const TallyInventoryLine &line = items[i];
        out += i == 0 ? "{" : ",{";
        appendKey(out, "item", true);
        appendString(out, std::string_view(line.item));
        appendKey(out, "qty");
        appendNumber(out, line.qty);
        appendKey(out, "unit");
        appendString(out, std::string_view(line.unit));
        appendKey(out, "rate");
        appendNumber(out, line.rate);
        appendKey(out, "amount");
        appendNumber(out, line.amount);
        out += '}';
    }
    out += "]}";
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
    // The list itself must be present, though it may be empty. Within a mismatch the party is
    // required, but an amount that is null or absent reads as 0.
    for (const Json &element : jr::requiredArray(o, "mismatches")) {
        const Json &m = jr::object(element, "mismatch");
        report.mismatches.push_back({jr::requiredString(m, "party"), jr::number(m, "app"), jr::number(m, "tally")});
    }
    const Json &skipped = jr::requiredObject(o, "skipped");
    // The keys of this object are not fixed in advance, so each one found is copied under its own
    // name and must hold a number: {"draft": 3} gives skipped["draft"] = 3, and a null value fails
    // the read.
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
    // The result is dropped on purpose of checking alone: a number or list under this key fails
    // the read, while missing or null passes. The same goes for the other calls here whose result
    // is not stored.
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
    // Without a report the member keeps its default; one that is present but malformed fails the
    // whole company.
    if (const Json *report = jr::optionalObject(o, "mirrorReport"))
        company.mirrorReport = TallyMirrorReport::fromJson(*report);
    return company;
}

// Members are compared one by one, so a field added to the struct has to be added here too, or a
// change in it alone would count as no change.
bool TallyCompany::operator==(const TallyCompany &other) const
{
    // The mirror report counts too: the rows show it, and a holder drops a
    // state equal to the one it has, so a report left out would stay stale on
    // screen until something else about the company changed.
    return id == other.id && guid == other.guid && name == other.name && dataPath == other.dataPath
           && altMstId == other.altMstId && altVchId == other.altVchId && syncedAlterId == other.syncedAlterId
           && lastSyncAt == other.lastSyncAt && lastSyncError == other.lastSyncError && voucherCount == other.voucherCount
           && ledgerCount == other.ledgerCount && stockItemCount == other.stockItemCount
           && mirrorFirmId == other.mirrorFirmId && mirrorReport == other.mirrorReport;
}

// A null or absent amount reads as 0, while absent credit days stay empty, so toJson can leave the
// key out again.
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
    // Inserted between type and amount because the ordered object keeps insertion order; credit
    // days of 0 are still written.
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
    // An empty list is left out. An entry read with "bills": [] is thus written without the key,
    // and fromJson gives the same empty list for both.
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
    // A missing or null unit becomes empty text, and toJson then writes it as "" rather than null.
    item.unit = jr::optionalString(o, "unit").value_or(std::string());
    item.rate = jr::number(o, "rate");
    item.amount = jr::number(o, "amount");
    item.ledger = jr::requiredString(o, "ledger");
    return item;
}

OrderedJson TallyOutboxItem::toJson() const
{
    // Each inner pair starts with a string, which is what makes nlohmann build an object from
    // these braces instead of an array of arrays.
    return {{"item", item},         {"qty", finite(qty)},       {"unit", unit},
            {"rate", finite(rate)}, {"amount", finite(amount)}, {"ledger", ledger}};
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
    // Both lists must be present: [] passes and gives an empty vector, while a missing or null
    // list fails the voucher.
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
    // Written even when empty, since fromJson requires both keys; the optional texts above are
    // left out when absent because it accepts that.
    json["entries"] = arrayOf(entries);
    json["items"] = arrayOf(items);
    return json;
}

// The action and marker are taken as any text, with no check here against known values, so code
// acting on a claim has to handle an action it does not recognise.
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
    // Checked but not kept: a row without a marker, or with attempts that are not a number, fails
    // even though neither is stored.
    jr::requiredString(o, "marker");
    jr::requiredInteger(o, "attempts");
    row.error = jr::optionalString(o, "error");
    jr::optionalString(o, "createdBy");
    jr::optionalString(o, "approvedBy");
    jr::optionalString(o, "rejectReason");
    // Parsed only so that an unreadable time fails the row with a FormatError. The posted time
    // below gets the same check, but may be absent or null.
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
        // The lead byte alone sets the length, and the bytes after it are not checked; a stray
        // continuation byte counts as one character of one unit.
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
        // Stops at the first character that does not fit, even if a shorter one after it would, so
        // the result is a prefix of the text.
        if (units + unitsHere > maxUnits)
            break;
        units += unitsHere;
        // A character cut short at the end of the text would carry the index past it, so it is
        // held to the size.
        i = std::min(i + len, utf8.size());
    }
    return std::string(utf8.substr(0, i));
}

} // namespace veltrix
