/*
 * Turns parsed TallyPrime master exports into parent maps, ledger and stock item records and one
 * stock total. The parent map of the groups has to be read first, because the ledger reader walks
 * it with rootOf to name each ledger's primary group. Ledgers and stock items are gathered alike:
 * a pass over an element's children keeps the first child of each wanted tag in an array of slots,
 * while a callback looks at deeper elements for tags whose place varies. The texts are then read
 * through one shared scratch string, so a view from textOf has to be used or copied before the
 * next textOf call with that scratch.
 */
#include "features/tally/gateway/tally_master_parsers.h"

#include "features/tally/gateway/tally_numbers.h"
#include "features/tally/gateway/tally_readers.h"

#include <algorithm>
#include <array>

namespace veltrix::tally_xml {
namespace {

using detail::cap;
using detail::cappedOrNull;
using detail::tagIndex;
using detail::textOf;

// Views only: the first may point into a scratch text, the second must not.
std::string_view firstNonEmpty(std::string_view first, std::string_view second)
{
    return first.empty() ? second : first;
}

// Relies on the caller to pass no empty lines, since the separator depends on `joined` being
// non-empty. The lines "A" and "B" give "A, B"; no lines give "".
std::string joinAddress(const std::vector<std::string> &lines)
{
    std::string joined;
    for (const std::string &line : lines) {
        if (!joined.empty())
            joined += ", ";
        joined += line;
    }
    return joined;
}

bool isTag(pugi::xml_node node, std::string_view tag)
{
    return detail::sameName(node.name(), tag);
}

// An opening bill of a ledger from one of its BILLALLOCATIONS.LIST children;
// none when the bill has no name.
std::optional<TallyOpeningBill> openingBill(pugi::xml_node bill, std::string &scratch)
{
    enum { Name, Date, CreditPeriod, Balance };
    // The order has to match the enum above, because the result of tagIndex is the slot number:
    // "BILLDATE" stands at 1 and so lands in slot[Date].
    static constexpr std::array<std::string_view, 4> kTags = {"NAME", "BILLDATE", "BILLCREDITPERIOD", "OPENINGBALANCE"};
    std::array<pugi::xml_node, kTags.size()> slot{};
    for (pugi::xml_node child = bill.first_child(); child; child = child.next_sibling()) {
        // The first child with a tag wins; a later one with the same tag is ignored.
        if (const int k = tagIndex(child.name(), kTags); k >= 0 && !slot[k])
            slot[k] = child;
    }
    const std::string_view name = textOf(slot[Name], scratch);
    if (name.empty())
        return std::nullopt;
    TallyOpeningBill result;
    // Has to be copied before the next textOf call, because `name` may point into `scratch`.
    result.name = std::string(name);
    result.date = isoFromTally(textOf(slot[Date], scratch));
    result.creditDays = creditDays(slot[CreditPeriod]);
    result.amount = debitPositive(textOf(slot[Balance], scratch));
    return result;
}

// `nested` tells whether another STOCKITEM lies below the item.
TallyStockItem stockItem(pugi::xml_node item, bool &nested)
{
    enum Slot { Parent, BaseUnits, OpeningBalance, OpeningValue, ClosingBalance, ClosingValue, SlotCount };
    // SlotCount keeps the two arrays as long as the enum, but the order of the tags has to be kept
    // in step with it by hand.
    static constexpr std::array<std::string_view, SlotCount> kTags = {
        "PARENT", "BASEUNITS", "OPENINGBALANCE", "OPENINGVALUE", "CLOSINGBALANCE", "CLOSINGVALUE"};
    std::array<pugi::xml_node, SlotCount> slot{};
    pugi::xml_node gstDetails;
    std::string itemHsn;
    std::string scratch;
    nested = false;
    // Runs for each child and for the elements below it. An empty HSNCODE leaves `itemHsn` empty,
    // so the first one with a text is kept.
    const auto deepTags = [&](pugi::xml_node node) {
        if (isTag(node, "STOCKITEM"))
            nested = true;
        else if (isTag(node, "GSTDETAILS.LIST"))
            gstDetails = node; // the last one wins
        else if (itemHsn.empty() && isTag(node, "HSNCODE"))
            itemHsn = std::string(textOf(node, scratch));
    };
    for (pugi::xml_node child = item.first_child(); child; child = child.next_sibling()) {
        if (const int k = tagIndex(child.name(), kTags); k >= 0 && !slot[k])
            slot[k] = child;
        deepTags(child);
        detail::forEachBelow(child, deepTags);
    }

    // Both stay empty without a GSTDETAILS.LIST. The rate has to be a plain decimal: "18" gives
    // 18, while "18 %" gives null.
    std::optional<double> gstRate;
    std::string gstHsn;
    if (gstDetails) {
        detail::forEachBelow(gstDetails, [&](pugi::xml_node element) {
            if (isTag(element, "RATEDETAILS.LIST")) {
                const std::string head = detail::text(element, "GSTRATEDUTYHEAD");
                // Releases from 3.0 name the integrated tax head "Integrated Tax".
                if (detail::equalsIgnoringCase(head, "IGST") || detail::equalsIgnoringCase(head, "INTEGRATED TAX"))
                    gstRate = detail::decimalOrNull(detail::text(element, "GSTRATE"));
            } else if (gstHsn.empty() && isTag(element, "HSNCODE")) {
                gstHsn = std::string(textOf(element, scratch));
            }
        });
    }

    TallyStockItem result;
    const detail::QuantityView opening = detail::quantityView(textOf(slot[OpeningBalance], scratch));
    // The unit is copied because `opening.unit` may point into `scratch`, which the next textOf
    // call may overwrite, and it is needed only further down as the fallback for BASEUNITS.
    std::string openingUnit(opening.unit);
    result.openingQty = opening.value;
    result.closingQty = detail::quantityView(textOf(slot[ClosingBalance], scratch)).value;
    result.gstRate = gstRate;
    // An HSN code inside the chosen GST details goes before the first one found anywhere in the
    // item.
    result.hsn = cappedOrNull(firstNonEmpty(gstHsn, itemHsn), 20);
    result.unit = cap(firstNonEmpty(textOf(slot[BaseUnits], scratch), openingUnit), 40);
    result.name = detail::name(item);
    result.parent = std::string(textOf(slot[Parent], scratch));
    // Needs the quantities set above, because a value takes its sign from the quantity and not
    // from its own text: "-1,200.00" reads 1200 with 10 in stock and -1200 with -10.
    result.openingValue = detail::valueFor(textOf(slot[OpeningValue], scratch), result.openingQty);
    result.closingValue = detail::valueFor(textOf(slot[ClosingValue], scratch), result.closingQty);
    return result;
}

// Names seen on one walk up the parents. Chains are short; a long one (only a
// malformed answer makes those) moves to a hash set so the walk stays linear.
class SeenNames {
public:
    // Returns false when the name was seen before. Only views are stored, so the caller has to
    // keep the texts alive and unchanged during the walk.
    bool insert(std::string_view name)
    {
        if (!m_many.empty())
            return m_many.insert(name).second;
        if (std::find(m_few.begin(), m_few.end(), name) != m_few.end())
            return false;
        m_few.push_back(name);
        // The 33rd name copies all names so far into the set. From then on the set is not empty,
        // which sends later calls to the branch at the top.
        if (m_few.size() > 32)
            m_many.insert(m_few.begin(), m_few.end());
        return true;
    }

private:
    std::vector<std::string_view> m_few;
    std::unordered_set<std::string_view> m_many;
};

} // namespace

const NameSet &reservedGroups()
{
    // Built once, on the first call. Lookups in it are exact, so a group spelled in another case
    // doesn't stop the walk.
    static const NameSet groups = {"Sundry Debtors",     "Sundry Creditors",  "Bank Accounts",
                                   "Bank OD A/c",        "Cash-in-Hand",      "Duties & Taxes",
                                   "Stock-in-Hand",      "Deposits (Asset)",  "Loans & Advances (Asset)",
                                   "Provisions",         "Secured Loans",     "Unsecured Loans",
                                   "Reserves & Surplus", "Sales Accounts",    "Purchase Accounts",
                                   "Direct Expenses",    "Indirect Expenses", "Direct Incomes",
                                   "Indirect Incomes"};
    return groups;
}

ParentMap parseParents(const TallyDocument &document, const char *tag)
{
    ParentMap parents;
    detail::forEachNamed(document.document(), tag, [&](pugi::xml_node element) {
        std::string name = detail::name(element);
        if (name.empty())
            return;
        // The parent is stored as written, and as "" when it is empty, which rootOf takes as the
        // top of the chain.
        parents.insert_or_assign(std::move(name), detail::text(element, "PARENT"));
    });
    return parents;
}

// With "North" under "Sundry Debtors" under "Current Assets", the walk from "North" gives "Sundry
// Debtors" when that is in `stopAt`, and goes on to "Current Assets" when `stopAt` is empty. A
// name missing from `parents` is its own root.
std::string rootOf(std::string_view name, const ParentMap &parents, const NameSet &stopAt)
{
    std::string_view current = name;
    SeenNames seen;
    while (!current.empty()) {
        // Ends the walk on circular parents: with A under B and B under A, a start at A comes back
        // to A and returns it.
        if (!seen.insert(current))
            break; // a cycle, or a name that is its own parent
        if (stopAt.find(current) != stopAt.end())
            break;
        const auto parent = parents.find(current);
        if (parent == parents.end() || parent->second.empty())
            break;
        // Checked before stepping up, so the result is the group just below "Primary" and not
        // "Primary" itself.
        if (detail::equalsIgnoringCase(parent->second, "PRIMARY"))
            break;
        // Points at the text stored in `parents`, which stays unchanged during the walk, so the
        // views held in `seen` remain valid too.
        current = parent->second;
    }
    return std::string(current);
}

std::vector<TallyLedger> parseLedgers(const TallyDocument &document, const ParentMap &groups)
{
    enum Slot { Parent, OpeningBalance, PartyGstin, Mobile, Phone, Email, StateName, CreditPeriod, SlotCount };
    static constexpr std::array<std::string_view, SlotCount> kTags = {"PARENT",       "OPENINGBALANCE",  "PARTYGSTIN",
                                                                      "LEDGERMOBILE", "LEDGERPHONE",     "EMAIL",
                                                                      "LEDSTATENAME", "BILLCREDITPERIOD"};

    std::vector<TallyLedger> ledgers;
    ParentMap primaryGroupOf; // many ledgers share a group: walk each group once
    std::string scratch;
    std::vector<std::string> addressLines;
    std::vector<pugi::xml_node> bills;

    // The reading of a ledger sees every element below it, so the walk looks
    // below a ledger again only when one of them is another LEDGER.
    detail::forEachNamed(document.document(), "LEDGER", [&](pugi::xml_node ledger) -> bool {
        std::string name = detail::name(ledger);
        if (name.empty())
            return true; // also the object counts of the answer's header
        // Done once, at the first ledger with a name, so that the vector needn't grow step by step
        // through a large answer.
        if (ledgers.empty())
            detail::reserveRecords(ledgers, ledger, "LEDGER", document.textBytes());

        std::array<pugi::xml_node, SlotCount> slot{};
        bool nested = false;
        std::string gstin;
        std::string state;
        std::string pincode;
        addressLines.clear();
        bills.clear();
        // Collects what may stand at any depth. Address lines are kept in document order and a
        // repeated line is dropped; GSTIN, STATE and PINCODE each keep their first non-empty text.
        const auto deepTags = [&](pugi::xml_node node) {
            const char *tag = node.name();
            if (detail::sameName(tag, "LEDGER")) {
                nested = true;
            } else if (detail::sameName(tag, "ADDRESS")) {
                const std::string_view line = textOf(node, scratch);
                if (!line.empty() && std::find(addressLines.begin(), addressLines.end(), line) == addressLines.end())
                    addressLines.emplace_back(line);
            } else if (gstin.empty() && detail::sameName(tag, "GSTIN")) {
                gstin = std::string(textOf(node, scratch));
            } else if (state.empty() && detail::sameName(tag, "STATE")) {
                state = std::string(textOf(node, scratch));
            } else if (pincode.empty() && detail::sameName(tag, "PINCODE")) {
                pincode = std::string(textOf(node, scratch));
            }
        };
        // Slots and bills come from direct children only. The callback gets the child itself as
        // well as the elements below it, so an ADDRESS directly under the ledger counts too.
        for (pugi::xml_node child = ledger.first_child(); child; child = child.next_sibling()) {
            const char *tag = child.name();
            if (const int k = tagIndex(tag, kTags); k >= 0) {
                if (!slot[k])
                    slot[k] = child;
            } else if (detail::sameName(tag, "BILLALLOCATIONS.LIST")) {
                bills.push_back(child);
            }
            deepTags(child);
            detail::forEachBelow(child, deepTags);
        }

        // The reference stays valid because nothing more is added to `ledgers` until this callback
        // returns.
        TallyLedger &result = ledgers.emplace_back();
        result.name = std::move(name);
        result.parent = std::string(textOf(slot[Parent], scratch));
        // The walk starts at the ledger's parent, not at the ledger: one directly under "Sundry
        // Debtors" gets that group at once. An empty parent gives an empty primary group.
        auto primary = primaryGroupOf.find(result.parent);
        if (primary == primaryGroupOf.end())
            primary = primaryGroupOf.emplace(result.parent, rootOf(result.parent, groups, reservedGroups())).first;
        result.primaryGroup = primary->second;
        result.openingBalance = debitPositive(textOf(slot[OpeningBalance], scratch));
        // The ledger's own PARTYGSTIN goes before a GSTIN found deeper. `gstin` is a separate
        // string, so it may be the second argument.
        result.gstin = cappedOrNull(firstNonEmpty(textOf(slot[PartyGstin], scratch), gstin), 20);
        // Done in two steps because both texts share `scratch`: the second is read only once the
        // first has proved empty.
        std::string_view phone = textOf(slot[Mobile], scratch);
        if (phone.empty())
            phone = textOf(slot[Phone], scratch);
        result.phone = cappedOrNull(phone, 60);
        result.email = cappedOrNull(textOf(slot[Email], scratch), 200);
        result.state = cappedOrNull(firstNonEmpty(textOf(slot[StateName], scratch), state), 80);
        result.address = cappedOrNull(joinAddress(addressLines), 1000);
        result.pincode = cappedOrNull(pincode, 20);
        result.creditDays = creditDays(slot[CreditPeriod]);
        for (const pugi::xml_node bill : bills) {
            // A bill without a name gives no value and is left out.
            if (auto opening = openingBill(bill, scratch))
                result.openingBills.push_back(std::move(*opening));
        }
        return nested;
    });
    return ledgers;
}

std::vector<TallyStockItem> parseStockItems(const TallyDocument &document)
{
    std::vector<TallyStockItem> items;
    detail::forEachNamed(document.document(), "STOCKITEM", [&](pugi::xml_node element) -> bool {
        // An element without a name gives no item, but true still lets the walk look below it for
        // real ones.
        if (detail::name(element).empty())
            return true;
        if (items.empty())
            detail::reserveRecords(items, element, "STOCKITEM", document.textBytes());
        bool nested = false;
        items.push_back(stockItem(element, nested));
        return nested;
    });
    return items;
}

// Reads just the two closing fields and adds them unrounded, so rounding errors don't pile up per
// item. A negative quantity lowers the total: 100 for 5 pieces and 40 for -2 give 60.
double parseStockValue(const TallyDocument &document)
{
    double total = 0;
    std::string scratch;
    detail::forEachNamed(document.document(), "STOCKITEM", [&](pugi::xml_node element) {
        const double closingQty = detail::quantityView(textOf(element.child("CLOSINGBALANCE"), scratch)).value;
        total += detail::valueFor(textOf(element.child("CLOSINGVALUE"), scratch), closingQty);
    });
    return detail::round2(total);
}

} // namespace veltrix::tally_xml
