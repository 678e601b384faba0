#include "features/tally/gateway/tally_voucher_parsers.h"

#include "features/tally/gateway/tally_numbers.h"
#include "features/tally/gateway/tally_readers.h"

#include <array>
#include <cmath>

namespace veltrix::tally_xml {
namespace {

using detail::cap;
using detail::cappedOrNull;
using detail::tagIndex;
using detail::textOf;

// The voucher's single fields, then the four lists of its lines.
enum VoucherSlot : int {
    Guid,
    AlterId,
    Date,
    TypeName,
    Number,
    Party,
    Reference,
    Narration,
    Cancelled,
    Optional,
    FirstList
};
enum VoucherList : int { AllLedgerEntries, LedgerEntries, AllInventoryEntries, InventoryEntries, ListCount };
constexpr std::array<std::string_view, std::size_t(FirstList) + std::size_t(ListCount)> kVoucherTags = {
    "GUID",
    "ALTERID",
    "DATE",
    "VOUCHERTYPENAME",
    "VOUCHERNUMBER",
    "PARTYLEDGERNAME",
    "REFERENCE",
    "NARRATION",
    "ISCANCELLED",
    "ISOPTIONAL",
    "ALLLEDGERENTRIES.LIST",
    "LEDGERENTRIES.LIST",
    "ALLINVENTORYENTRIES.LIST",
    "INVENTORYENTRIES.LIST"};

// Buffers reused from one voucher to the next.
struct Scratch {
    std::string text;
    std::string typeName; // kept apart: the type name is read after other texts
    std::array<std::vector<pugi::xml_node>, ListCount> lists;
    std::vector<pugi::xml_node> bills;
    std::vector<pugi::xml_node> allocations;
    // Elements below the voucher whose own children nobody looked at.
    std::vector<pugi::xml_node> unread;
};

// The first direct child of each name in `tags`, and every direct child called
// `listTag` (when given) into `list`, in one pass. Children other than the
// list's that have children of their own go to `unread`, when given.
template <std::size_t N>
std::array<pugi::xml_node, N> childSlots(pugi::xml_node element, const std::array<std::string_view, N> &tags,
                                         std::vector<pugi::xml_node> *unread, const char *listTag = nullptr,
                                         std::vector<pugi::xml_node> *list = nullptr)
{
    std::array<pugi::xml_node, N> slot{};
    // Text nodes have an empty name and match nothing.
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        const char *name = child.name();
        if (listTag && detail::sameName(name, listTag)) {
            list->push_back(child);
            continue;
        }
        if (const int k = tagIndex(name, tags); k >= 0 && !slot[k])
            slot[k] = child;
        if (unread && child.first_child())
            unread->push_back(child);
    }
    return slot;
}

// Whether one of the elements, or an element below them, is a VOUCHER.
bool holdsVoucher(const std::vector<pugi::xml_node> &elements)
{
    for (const pugi::xml_node element : elements) {
        if (detail::sameName(element.name(), "VOUCHER") || detail::firstDescendant(element, "VOUCHER"))
            return true;
    }
    return false;
}

TallyBillAllocation billAllocation(pugi::xml_node bill, const std::string &ledger, std::string &scratch,
                                   std::vector<pugi::xml_node> *unread)
{
    enum { Name, Type, CreditPeriod, Amount };
    static constexpr std::array<std::string_view, 4> kTags = {"NAME", "BILLTYPE", "BILLCREDITPERIOD", "AMOUNT"};
    const auto slot = childSlots(bill, kTags, unread);
    TallyBillAllocation result;
    result.ledger = ledger;
    result.name = cap(textOf(slot[Name], scratch), 200);
    if (const std::string_view type = textOf(slot[Type], scratch); !type.empty())
        result.type = cap(type, 40);
    else
        result.type = "New Ref";
    result.creditDays = creditDays(slot[CreditPeriod]);
    result.amount = debitPositive(textOf(slot[Amount], scratch));
    return result;
}

} // namespace

std::vector<TallyVoucherStub> parseVoucherStubs(const TallyDocument &document)
{
    static constexpr std::array<std::string_view, 3> kTags = {"GUID", "ALTERID", "DATE"};
    std::vector<TallyVoucherStub> stubs;
    std::string scratch;
    // The walk looks below every voucher, so nothing is left unread.
    detail::forEachNamed(document.document(), "VOUCHER", [&](pugi::xml_node voucher) {
        const auto slot = childSlots(voucher, kTags, nullptr);
        std::string guid(textOf(slot[0], scratch));
        if (guid.empty())
            return; // also the object counts of the answer's header
        if (stubs.empty())
            detail::reserveRecords(stubs, voucher, "VOUCHER", document.textBytes());
        TallyVoucherStub stub;
        stub.guid = std::move(guid);
        stub.alterId = detail::integerOrZero(textOf(slot[1], scratch));
        stub.date = isoFromTally(textOf(slot[2], scratch));
        stubs.push_back(std::move(stub));
    });
    return stubs;
}

std::vector<TallyVoucher> parseVouchers(const TallyDocument &document, const ParentMap &voucherTypes)
{
    std::vector<TallyVoucher> vouchers;
    ParentMap baseTypeOf; // voucher type name to its base type, walked once per type
    Scratch s;

    // Returns whether the walk must still look for vouchers below this one: only
    // when an element that the voucher's reading skipped may hold one.
    detail::forEachNamed(document.document(), "VOUCHER", [&](pugi::xml_node voucher) -> bool {
        for (auto &list : s.lists)
            list.clear();
        s.unread.clear();
        std::array<pugi::xml_node, FirstList> slot{};
        for (pugi::xml_node child = voucher.first_child(); child; child = child.next_sibling()) {
            const int k = tagIndex(child.name(), kVoucherTags);
            if (k >= FirstList) {
                s.lists[k - FirstList].push_back(child);
                continue;
            }
            if (k >= 0 && !slot[k])
                slot[k] = child;
            if (child.first_child())
                s.unread.push_back(child);
        }

        std::string guid(textOf(slot[Guid], s.text));
        if (guid.empty())
            return true; // also the object counts of the answer's header
        std::optional<std::string> date = isoFromTally(textOf(slot[Date], s.text));
        if (!date)
            return true;

        if (vouchers.empty())
            detail::reserveRecords(vouchers, voucher, "VOUCHER", document.textBytes());
        TallyVoucher &result = vouchers.emplace_back();
        result.guid = std::move(guid);
        result.date = std::move(*date);

        std::string_view typeName = textOf(slot[TypeName], s.typeName);
        if (typeName.empty())
            typeName = voucher.attribute("VCHTYPE").value();

        // Only the first list form counts when a voucher holds both.
        const auto &ledgerLines = s.lists[AllLedgerEntries].empty() ? s.lists[LedgerEntries] : s.lists[AllLedgerEntries];
        const auto &stockLines = s.lists[AllInventoryEntries].empty() ? s.lists[InventoryEntries]
                                                                      : s.lists[AllInventoryEntries];
        if (!s.lists[AllLedgerEntries].empty())
            s.unread.insert(s.unread.end(), s.lists[LedgerEntries].begin(), s.lists[LedgerEntries].end());
        if (!s.lists[AllInventoryEntries].empty())
            s.unread.insert(s.unread.end(), s.lists[InventoryEntries].begin(), s.lists[InventoryEntries].end());

        result.entries.reserve(ledgerLines.size() + 2 * stockLines.size());
        result.items.reserve(stockLines.size());
        for (const pugi::xml_node line : ledgerLines) {
            static constexpr std::array<std::string_view, 2> kLineTags = {"LEDGERNAME", "AMOUNT"};
            s.bills.clear();
            const auto lineSlot = childSlots(line, kLineTags, &s.unread, "BILLALLOCATIONS.LIST", &s.bills);
            std::string ledger(textOf(lineSlot[0], s.text));
            // Bills count even on a line without a ledger name.
            for (const pugi::xml_node bill : s.bills)
                result.bills.push_back(billAllocation(bill, ledger, s.text, &s.unread));
            if (!ledger.empty())
                result.entries.push_back({std::move(ledger), debitPositive(textOf(lineSlot[1], s.text))});
        }
        const std::size_t ledgerLineCount = result.entries.size();

        for (const pugi::xml_node line : stockLines) {
            enum { ItemName, ActualQty, BilledQty, Rate, Amount };
            static constexpr std::array<std::string_view, 5> kStockTags = {"STOCKITEMNAME", "ACTUALQTY", "BILLEDQTY",
                                                                           "RATE", "AMOUNT"};
            s.allocations.clear();
            const auto lineSlot = childSlots(line, kStockTags, &s.unread, "ACCOUNTINGALLOCATIONS.LIST", &s.allocations);
            for (const pugi::xml_node allocation : s.allocations) {
                static constexpr std::array<std::string_view, 2> kAllocationTags = {"LEDGERNAME", "AMOUNT"};
                const auto allocationSlot = childSlots(allocation, kAllocationTags, &s.unread);
                std::string ledger(textOf(allocationSlot[0], s.text));
                if (!ledger.empty())
                    result.entries.push_back({std::move(ledger), debitPositive(textOf(allocationSlot[1], s.text))});
            }
            std::string item(textOf(lineSlot[ItemName], s.text));
            if (item.empty())
                continue;
            TallyInventoryLine inventory;
            inventory.item = std::move(item);
            std::string_view qtyText = textOf(lineSlot[ActualQty], s.text);
            if (qtyText.empty())
                qtyText = textOf(lineSlot[BilledQty], s.text);
            const detail::QuantityView qty = detail::quantityView(qtyText);
            inventory.qty = std::fabs(qty.value);
            inventory.unit = cap(qty.unit, 40);
            inventory.rate = magnitude(textOf(lineSlot[Rate], s.text));
            inventory.amount = magnitude(textOf(lineSlot[Amount], s.text));
            result.items.push_back(std::move(inventory));
        }

        // A stock line's accounting allocation usually books the sales or purchase
        // ledger; when that ledger is also among the ledger lines, adding the
        // allocation would count it twice and unbalance the voucher.
        double ledgerSum = 0.0;
        for (std::size_t i = 0; i < ledgerLineCount; ++i)
            ledgerSum += result.entries[i].amount;
        double candidateSum = ledgerSum;
        for (std::size_t i = ledgerLineCount; i < result.entries.size(); ++i)
            candidateSum += result.entries[i].amount;
        if (result.entries.size() > ledgerLineCount && std::fabs(candidateSum) > 0.5 && !(std::fabs(ledgerSum) > 0.5))
            result.entries.resize(ledgerLineCount);
        for (TallyEntry &entry : result.entries)
            entry.amount = detail::round2(entry.amount);

        result.alterId = detail::integerOrZero(textOf(slot[AlterId], s.text));
        result.voucherType = cap(typeName, 200);
        auto base = baseTypeOf.find(typeName);
        if (base == baseTypeOf.end())
            base = baseTypeOf.emplace(typeName, cap(rootOf(typeName, voucherTypes), 60)).first;
        result.baseType = base->second;
        result.number = cappedOrNull(textOf(slot[Number], s.text), 100);
        result.party = cappedOrNull(textOf(slot[Party], s.text), 200);
        result.reference = cappedOrNull(textOf(slot[Reference], s.text), 200);
        result.narration = cappedOrNull(textOf(slot[Narration], s.text), 4000);
        result.cancelled = detail::yes(textOf(slot[Cancelled], s.text));
        result.optional = detail::yes(textOf(slot[Optional], s.text));
        return holdsVoucher(s.unread);
    });
    return vouchers;
}

} // namespace veltrix::tally_xml
