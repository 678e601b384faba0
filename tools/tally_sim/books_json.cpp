/*
 * Translates between the in-memory books and JSON in both directions. The ToJson functions render
 * a company, voucher or master with slots resolved to names and amounts in decimal units. The
 * FromJson functions take a record by value, overlay the keys present in the JSON and return the
 * result, so a fresh record serves for creation and a copy of a stored one for a partial change.
 * They only read the Company: storing the result and giving it IDs is left to its add and alter
 * methods. Bad input throws JsonInputError through fail(), and since only the copy was being
 * edited, the books stay as they were.
 */
#include "tally_sim/books_json.h"

#include <cmath>

namespace veltrix::tally_sim {

namespace {

// The sign is kept, so debits are negative in the JSON too: -118000 paise becomes -1180.0.
double money(Paise p)
{
    return static_cast<double>(p) / 100.0;
}

// rfind with position 0 tests only the start of the name. Names without the control prefix pass
// through unchanged.
std::string plainName(const std::string &name)
{
    return name.rfind(kSystemPrefix, 0) == 0 ? name.substr(kSystemPrefix.size()) : name;
}

// Undoes plainName() for the Primary group only, and only for this exact spelling. The parent
// checks below compare with kPrimary, so the prefix has to be back before they run.
std::string reservedName(const std::string &name)
{
    return name == "Primary" ? kPrimary : name;
}

// Being noreturn lets helpers such as amount() and date() end in a call to this with no return
// value after it.
[[noreturn]] void fail(std::string message)
{
    throw JsonInputError{std::move(message)};
}

// Null means the key is absent. A key holding JSON null still gives a valid pointer, which is how
// callers tell "not sent" from "sent as null". The pointer refers into `json` and is good only as
// long as that lives.
const Json *field(const Json &json, const char *key)
{
    auto it = json.find(key);
    return it == json.end() ? nullptr : &*it;
}

// An absent key keeps the fallback, but an explicit null clears the text to empty. flag(),
// amount(), quantity() and date() instead treat null like an absent key.
std::string text(const Json &json, const char *key, const std::string &fallback)
{
    const Json *v = field(json, key);
    if (!v || v->is_null())
        return v ? std::string() : fallback;
    if (!v->is_string())
        fail(std::string("\"") + key + "\" must be a string");
    return v->get<std::string>();
}

bool flag(const Json &json, const char *key, bool fallback)
{
    const Json *v = field(json, key);
    if (!v || v->is_null())
        return fallback;
    if (!v->is_boolean())
        fail(std::string("\"") + key + "\" must be true or false");
    return v->get<bool>();
}

// A number, or a text TallyPrime would accept ("1,180.00 Dr").
Paise amount(const Json &json, const char *key, Paise fallback)
{
    const Json *v = field(json, key);
    if (!v || v->is_null())
        return fallback;
    // Rounding rather than truncating matters because decimals are inexact in binary: 0.29 * 100
    // comes out just under 29 and would otherwise lose a paisa.
    if (v->is_number())
        return static_cast<Paise>(std::llround(v->get<double>() * 100.0));
    if (v->is_string()) {
        // Text that parseAmount() cannot read drops out of the block and ends in the same error as
        // a wrong JSON type.
        if (auto parsed = parseAmount(v->get<std::string>()))
            return *parsed;
    }
    fail(std::string("\"") + key + "\" must be an amount");
}

// Converts to thousandths, so 2.5 becomes 2500. The sign is kept; callers that need a size take
// the absolute value themselves. Text is refused here, unlike in amount().
Milli quantity(const Json &json, const char *key, Milli fallback)
{
    const Json *v = field(json, key);
    if (!v || v->is_null())
        return fallback;
    if (!v->is_number())
        fail(std::string("\"") + key + "\" must be a number");
    return static_cast<Milli>(std::llround(v->get<double>() * 1000.0));
}

// Three outcomes: an absent key keeps the fallback, null sets -1 (no credit period), and a number
// replaces it. Sending -1 itself is an error, so null is the way to clear the value.
int days(const Json &json, const char *key, int fallback)
{
    const Json *v = field(json, key);
    if (!v)
        return fallback;
    if (v->is_null())
        return -1;
    if (!v->is_number_integer() || v->get<int>() < 0)
        fail(std::string("\"") + key + "\" must be a whole number of days or null");
    return v->get<int>();
}

// A fallback of 0 stands for "no date". voucherFromJson() rejects it afterwards, while an opening
// bill may keep it.
Date date(const Json &json, const char *key, Date fallback)
{
    const Json *v = field(json, key);
    if (!v || v->is_null())
        return fallback;
    if (v->is_string()) {
        if (auto d = parseDate(v->get<std::string>()))
            return *d;
    }
    fail(std::string("\"") + key + "\" must be a date YYYY-MM-DD");
}

// The counterpart of days(): the internal -1 goes out as null, which days() reads back as -1.
Json daysJson(int d)
{
    return d < 0 ? Json(nullptr) : Json(d);
}

// Turns a ledger name into the slot that vouchers store, failing instead of letting kNone through
// to a voucher line.
std::uint32_t ledgerSlot(const Company &c, const std::string &name)
{
    const std::uint32_t slot = c.findLedger(name);
    if (slot == kNone)
        fail("Ledger '" + name + "' does not exist");
    return slot;
}

const Json &array(const Json &json, const char *key)
{
    // Static because the function returns a reference: a missing or null key must give callers an
    // empty list that outlives the call.
    static const Json empty = Json::array();
    const Json *v = field(json, key);
    if (!v || v->is_null())
        return empty;
    if (!v->is_array())
        fail(std::string("\"") + key + "\" must be an array");
    return *v;
}

} // namespace

Json companyToJson(const Company &c)
{
    // Deleted masters stay in their vectors with a flag so that slots remain stable, so the vector
    // sizes would count too many.
    std::size_t ledgers = 0, items = 0;
    for (const Ledger &l : c.ledgers)
        ledgers += l.deleted ? 0 : 1;
    for (const StockItem &i : c.items)
        items += i.deleted ? 0 : 1;
    return Json{{"guid", c.guid},
                {"name", c.name},
                {"open", c.open},
                {"booksFrom", isoDate(c.booksFrom)},
                {"dataPath", c.dataPath},
                {"state", c.state},
                {"gstin", c.gstin},
                {"altMstId", c.altMstId},
                {"altVchId", c.altVchId},
                {"lastAlterId", c.lastAlterId},
                {"ledgers", ledgers},
                {"stockItems", items},
                {"vouchers", c.liveVoucherCount()},
                {"lastVoucherDate", isoDate(c.lastVoucherDate())}};
}

Json voucherToJson(const Company &c, const Voucher &v)
{
    // kNone is larger than any real slot, so this one bounds check also turns a voucher without a
    // party into null.
    auto ledgerName = [&c](std::uint32_t slot) {
        return slot < c.ledgers.size() ? Json(c.ledgers[slot].name) : Json(nullptr);
    };
    Json lines = Json::array();
    for (const LedgerLine &line : v.lines) {
        Json bills = Json::array();
        for (const BillAllocation &b : line.bills)
            bills.push_back(Json{
                {"name", b.name}, {"type", b.type}, {"creditDays", daysJson(b.creditDays)}, {"amount", money(b.amount)}});
        lines.push_back(Json{
            {"ledger", ledgerName(line.ledger)}, {"amount", money(line.amount)}, {"isParty", line.party}, {"bills", bills}});
    }
    Json stock = Json::array();
    for (const StockLine &line : v.stock) {
        // The item pointer is null for a slot out of range; the line is still written, with a null
        // name and an empty unit.
        const StockItem *item = line.item < c.items.size() ? &c.items[line.item] : nullptr;
        Json allocations = Json::array();
        for (const Allocation &a : line.allocations)
            allocations.push_back(Json{{"ledger", ledgerName(a.ledger)}, {"amount", money(a.amount)}});
        stock.push_back(Json{{"item", item ? Json(item->name) : Json(nullptr)},
                             {"qty", static_cast<double>(line.qty) / 1000.0},
                             {"unit", item ? item->unit : std::string()},
                             {"rate", money(line.rate)},
                             {"amount", money(line.amount)},
                             {"allocations", allocations}});
    }
    return Json{{"guid", c.voucherGuid(v)},
                {"masterId", v.ids.masterId},
                {"alterId", v.ids.alterId},
                {"date", isoDate(v.date)},
                {"type", v.type < c.voucherTypes.size() ? c.voucherTypes[v.type].name : std::string()},
                {"number", v.number},
                {"party", ledgerName(v.party)},
                {"reference", v.reference},
                {"narration", v.narration},
                {"cancelled", v.cancelled},
                {"optional", v.optional},
                {"invoice", v.invoice},
                {"ledgerEntries", lines},
                {"inventoryEntries", stock}};
}

// Apart from guid, masterId and alterId, the keys written here are the ones ledgerFromJson()
// reads, so the output can be edited and sent back.
Json ledgerToJson(const Company &c, const Ledger &l)
{
    Json bills = Json::array();
    for (const OpeningBill &b : l.bills)
        bills.push_back(Json{{"name", b.name},
                             {"date", b.date ? Json(isoDate(b.date)) : Json(nullptr)},
                             {"creditDays", daysJson(b.creditDays)},
                             {"amount", money(b.amount)}});
    return Json{{"guid", c.objectGuid(l.ids.masterId)},
                {"masterId", l.ids.masterId},
                {"alterId", l.ids.alterId},
                {"name", l.name},
                {"parent", plainName(l.parent)},
                {"openingBalance", money(l.opening)},
                {"gstin", l.gstin},
                {"registrationType", l.registrationType},
                {"mobile", l.mobile},
                {"phone", l.phone},
                {"email", l.email},
                {"state", l.state},
                {"pincode", l.pincode},
                {"country", l.country},
                {"address", l.address},
                {"creditDays", daysJson(l.creditDays)},
                {"openingBills", bills},
                {"flatContact", l.flatContact}};
}

// The GST rate is held in hundredths of a percent: 1800 goes out as 18.0, and a negative value,
// meaning no GST details, as null.
Json itemToJson(const Company &c, const StockItem &i)
{
    return Json{{"guid", c.objectGuid(i.ids.masterId)},
                {"masterId", i.ids.masterId},
                {"alterId", i.ids.alterId},
                {"name", i.name},
                {"parent", plainName(i.parent)},
                {"unit", i.unit},
                {"hsn", i.hsn},
                {"gstRate", i.gstRateHundredths < 0 ? Json(nullptr) : Json(i.gstRateHundredths / 100.0)},
                {"gstHeads", i.heads == GstHeads::Classic ? "classic" : "duty-head"},
                {"openingQty", static_cast<double>(i.openingQty) / 1000.0},
                {"openingValue", money(i.openingValue)}};
}

Json groupToJson(const Company &c, const Group &g)
{
    return Json{{"guid", c.objectGuid(g.ids.masterId)},
                {"masterId", g.ids.masterId},
                {"alterId", g.ids.alterId},
                {"name", g.name},
                {"parent", plainName(g.parent)},
                {"reserved", g.reserved}};
}

// The order of steps matters: type and date must be settled before a number can be drawn for them,
// and the party before the lines, whose isParty default compares against it.
Voucher voucherFromJson(const Company &c, const Json &json, Voucher v)
{
    if (!json.is_object())
        fail("a voucher must be a JSON object");
    // The stored slot is turned back into its name so that kept and newly sent types go through
    // the same lookup. The kNone test comes first because a new voucher has no type to index with.
    const std::string typeName = text(json, "type", v.type == kNone ? std::string() : c.voucherTypes[v.type].name);
    v.type = c.findVoucherType(typeName);
    if (v.type == kNone)
        fail("Voucher Type '" + typeName + "' does not exist");
    v.date = date(json, "date", v.date);
    if (v.date == 0)
        fail("\"date\" is required");
    // Null or an empty string removes the party; leaving the key out keeps the current one.
    const std::string party = text(json, "party", v.party == kNone ? std::string() : c.ledgers[v.party].name);
    v.party = party.empty() ? kNone : ledgerSlot(c, party);
    v.number = text(json, "number", v.number);
    // Sending null or an empty number asks for the next automatic one. An existing number is kept
    // even when the type or date changes.
    if (v.number.empty())
        v.number = c.nextVoucherNumber(v.type, v.date);
    v.reference = text(json, "reference", v.reference);
    v.narration = text(json, "narration", v.narration);
    v.cancelled = flag(json, "cancelled", v.cancelled);
    v.optional = flag(json, "optional", v.optional);
    // The two lists are replaced together: sending just one of them empties the other, and a key
    // set to null counts as sent. With neither key, both lists stay as they are.
    if (field(json, "ledgerEntries") || field(json, "inventoryEntries")) {
        v.lines.clear();
        v.stock.clear();
        for (const Json &l : array(json, "ledgerEntries")) {
            LedgerLine line;
            line.ledger = ledgerSlot(c, text(l, "ledger", ""));
            line.amount = amount(l, "amount", 0);
            line.party = flag(l, "isParty", v.party != kNone && line.ledger == v.party);
            for (const Json &b : array(l, "bills")) {
                // A bill without an amount takes that of the whole line, so a line of -1180.00
                // with one such bill allocates -118000 paise to it. When a line is split over
                // several bills, each needs its own amount.
                line.bills.push_back(BillAllocation{text(b, "name", ""), text(b, "type", "New Ref"),
                                                    days(b, "creditDays", -1), amount(b, "amount", line.amount)});
            }
            v.lines.push_back(std::move(line));
        }
        for (const Json &s : array(json, "inventoryEntries")) {
            StockLine line;
            const std::string itemName = text(s, "item", "");
            line.item = c.findItem(itemName);
            if (line.item == kNone)
                fail("Stock Item '" + itemName + "' does not exist");
            // Quantity and rate are stored as sizes; the direction is carried by the sign of the
            // amount alone. A qty of -5 is stored as 5000, and a negative amount marks it as stock
            // coming in.
            line.qty = std::llabs(quantity(s, "qty", 0));
            line.rate = std::llabs(amount(s, "rate", 0));
            line.amount = amount(s, "amount", 0);
            for (const Json &a : array(s, "allocations"))
                line.allocations.push_back(
                    Allocation{ledgerSlot(c, text(a, "ledger", "")), amount(a, "amount", line.amount)});
            v.stock.push_back(std::move(line));
        }
    }
    // When the key is left out, this follows from whether there are stock lines, not from the
    // voucher's previous value as with the other flags.
    v.invoice = flag(json, "invoice", !v.stock.empty());
    return v;
}

Ledger ledgerFromJson(const Company &c, const Json &json, Ledger l)
{
    if (!json.is_object())
        fail("a ledger must be a JSON object");
    l.name = text(json, "name", l.name);
    // Trimming is used only for the test; the name is stored with its spaces as sent.
    if (trim(l.name).empty())
        fail("\"name\" is required");
    // The stored parent loses its prefix and regains it here, so an unchanged Primary survives the
    // round trip. There is no default to Primary as there is for items and groups.
    l.parent = reservedName(text(json, "parent", plainName(l.parent)));
    if (l.parent != kPrimary && c.findGroup(l.parent) == kNone)
        fail("Group '" + l.parent + "' does not exist");
    l.opening = amount(json, "openingBalance", l.opening);
    l.gstin = text(json, "gstin", l.gstin);
    // Relies on gstin having been read just above: a ledger with a GSTIN and no type so far
    // becomes Regular unless the JSON names a type.
    l.registrationType = text(json, "registrationType",
                              l.registrationType.empty() && !l.gstin.empty() ? "Regular" : l.registrationType);
    l.mobile = text(json, "mobile", l.mobile);
    l.phone = text(json, "phone", l.phone);
    l.email = text(json, "email", l.email);
    l.state = text(json, "state", l.state);
    l.pincode = text(json, "pincode", l.pincode);
    l.country = text(json, "country", l.country);
    // Only the presence of the key is tested here. array() then checks the type and reads null as
    // an empty list, which clears the address.
    if (const Json *address = field(json, "address")) {
        l.address.clear();
        for (const Json &line : array(json, "address")) {
            if (!line.is_string())
                fail("\"address\" must be an array of strings");
            l.address.push_back(line.get<std::string>());
        }
        (void)address;
    }
    l.creditDays = days(json, "creditDays", l.creditDays);
    // The sent list replaces all opening bills rather than merging by name, and null removes them.
    // A bill without a date keeps 0, which ledgerToJson() writes as null.
    if (field(json, "openingBills")) {
        l.bills.clear();
        for (const Json &b : array(json, "openingBills"))
            l.bills.push_back(OpeningBill{text(b, "name", ""), date(b, "date", 0), days(b, "creditDays", -1),
                                          amount(b, "amount", 0)});
    }
    l.flatContact = flag(json, "flatContact", l.flatContact);
    return l;
}

// description, gstRateFrom and earlierGstRateHundredths have no JSON key here, so they keep
// whatever the passed item holds.
StockItem itemFromJson(const Company &c, const Json &json, StockItem i)
{
    if (!json.is_object())
        fail("a stock item must be a JSON object");
    i.name = text(json, "name", i.name);
    if (trim(i.name).empty())
        fail("\"name\" is required");
    i.parent = reservedName(text(json, "parent", i.parent.empty() ? "Primary" : plainName(i.parent)));
    i.unit = text(json, "unit", i.unit);
    if (!i.unit.empty() && !c.hasUnit(i.unit))
        fail("Unit '" + i.unit + "' does not exist");
    i.hsn = text(json, "hsn", i.hsn);
    // Read by hand because null must clear the rate to -1, where amount() and quantity() would
    // keep the old one. A rate of 18 is stored as 1800.
    if (const Json *rate = field(json, "gstRate")) {
        if (rate->is_null())
            i.gstRateHundredths = -1;
        else if (rate->is_number())
            i.gstRateHundredths = static_cast<int>(std::lround(rate->get<double>() * 100.0));
        else
            fail("\"gstRate\" must be a number or null");
    }
    const std::string heads = text(json, "gstHeads", i.heads == GstHeads::Classic ? "classic" : "duty-head");
    // Anything other than "duty-head", in whatever case, selects the classic heads; there is no
    // error for an unknown word.
    i.heads = equalsNoCase(heads, "duty-head") ? GstHeads::DutyHead : GstHeads::Classic;
    i.openingQty = quantity(json, "openingQty", i.openingQty);
    // Stored as a size, so a negative input loses its sign; openingQty above keeps its own.
    i.openingValue = std::llabs(amount(json, "openingValue", i.openingValue));
    return i;
}

// groupToJson() writes the reserved flag but it is not read here, so JSON input cannot change it.
Group groupFromJson(const Company &c, const Json &json, Group g)
{
    if (!json.is_object())
        fail("a group must be a JSON object");
    g.name = text(json, "name", g.name);
    if (trim(g.name).empty())
        fail("\"name\" is required");
    g.parent = reservedName(text(json, "parent", g.parent.empty() ? "Primary" : plainName(g.parent)));
    // Primary is accepted without a lookup; any other parent must already exist, so parent groups
    // have to be created before their children.
    if (g.parent != kPrimary && c.findGroup(g.parent) == kNone)
        fail("Group '" + g.parent + "' does not exist");
    return g;
}

} // namespace veltrix::tally_sim
