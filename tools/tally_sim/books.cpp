/*
 * Keeps a company's masters and vouchers in memory, and works out voucher numbers, stock positions
 * and ledger balances from them. Records are addressed by their slot in a vector; deleting one
 * only flags it, so slots held elsewhere stay valid. Name maps lead to masters, while m_byDate
 * lists the undeleted vouchers by date and then master id, and the reports and searches by date
 * walk it in that order. Changes take fresh ids from shared counters and keep these indexes in
 * step. After appendVoucherUnordered, finishBulkLoad must run before anything relies on the date
 * order.
 */
#include "tally_sim/books.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <utility>

namespace veltrix::tally_sim {

namespace {

// The maps are keyed by lower-cased names, so whatever writes to or erases from one must apply
// lower() too, or the entry can't be found here. An unknown name gives kNone.
std::uint32_t lookup(const std::unordered_map<std::string, std::uint32_t> &index, std::string_view name)
{
    auto it = index.find(lower(name));
    return it == index.end() ? kNone : it->second;
}

std::uint32_t slotOf(std::size_t size)
{
    return static_cast<std::uint32_t>(size);
}

__extension__ typedef __int128 Wide;

// value * qty / totalQty, rounded half away from zero, without overflow.
Paise scaled(Paise value, Milli qty, Milli totalQty)
{
    if (totalQty == 0)
        return 0;
    // The product is taken in 128 bits because two 64-bit factors can exceed 64 bits before the
    // division brings the result back down.
    const Wide num = static_cast<Wide>(value) * qty;
    Wide q = num / totalQty;
    const Wide r = num % totalQty;
    // Division truncates toward zero, so the remainder decides whether to step one further out.
    // For 5 * 1 / 2 the quotient is 2 and the remainder 1; doubled it reaches 2, giving 3. For -5
    // the result is -3, while 100 * 1 / 3 stays at 33.
    const Wide twice = (r < 0 ? -r : r) * 2;
    if (twice >= (totalQty < 0 ? -totalQty : totalQty))
        q += ((num < 0) != (totalQty < 0)) ? -1 : 1;
    return static_cast<Paise>(q);
}

// Atomic, so companies constructed on different threads still draw different serials.
std::atomic<std::uint64_t> g_nextSerial{1};

} // namespace

Company::Company() : serial(g_nextSerial++) { }

std::uint32_t Company::findGroup(std::string_view n) const
{
    return lookup(m_groupIndex, n);
}
std::uint32_t Company::findLedger(std::string_view n) const
{
    return lookup(m_ledgerIndex, n);
}
std::uint32_t Company::findItem(std::string_view n) const
{
    return lookup(m_itemIndex, n);
}
std::uint32_t Company::findVoucherType(std::string_view n) const
{
    return lookup(m_typeIndex, n);
}

bool Company::hasUnit(std::string_view unit) const
{
    return std::any_of(units.begin(), units.end(), [&](const std::string &u) { return equalsNoCase(u, unit); });
}

// Joins the company guid, a dash and the master id as at least eight lower-case hex digits: id 26
// gives the suffix "-0000001a". findVoucherByGuid reads this form back.
std::string Company::objectGuid(std::int64_t masterId) const
{
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "-%08llx", static_cast<unsigned long long>(masterId));
    return guid + suffix;
}

std::uint32_t Company::findVoucherByGuid(std::string_view text) const
{
    text = trim(text);
    // Nine extra characters are the dash and eight hex digits. The length is tested first, which
    // keeps the later read at guid.size() within the text.
    if (text.size() != guid.size() + 9 || !equalsNoCase(text.substr(0, guid.size()), guid) || text[guid.size()] != '-')
        return kNone;
    std::int64_t id = 0;
    for (char c : text.substr(guid.size() + 1)) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return kNone;
        // Builds the id one hex digit at a time: "0000001a" becomes 1, then 1 * 16 + 10 = 26.
        // Eight digits always fit in 64 bits.
        id = id * 16 + digit;
    }
    return findVoucherByMasterId(id);
}

std::uint32_t Company::findVoucherByMasterId(std::int64_t masterId) const
{
    auto it = m_voucherByMasterId.find(masterId);
    if (it == m_voucherByMasterId.end() || vouchers[it->second].deleted)
        return kNone;
    return it->second;
}

// Binary search finds the first voucher of the day, then the scan stays within that day. If
// several share type and number, the one with the lowest master id wins, since that is the order
// within a date.
std::uint32_t Company::findVoucher(std::uint32_t type, Date date, std::string_view number) const
{
    auto first = std::lower_bound(m_byDate.begin(), m_byDate.end(), date,
                                  [this](std::uint32_t slot, Date d) { return vouchers[slot].date < d; });
    for (auto it = first; it != m_byDate.end() && vouchers[*it].date == date; ++it) {
        const Voucher &v = vouchers[*it];
        if (v.type == type && equalsNoCase(trim(v.number), trim(number)))
            return *it;
    }
    return kNone;
}

// Climbs the parent names until a type has no known parent or names itself, and returns that
// topmost type. The limit of 64 steps ends the climb if the parents form a loop.
std::uint32_t Company::baseTypeOf(std::uint32_t type) const
{
    std::uint32_t current = type;
    for (int guard = 0; guard < 64 && current != kNone; ++guard) {
        const VoucherType &t = voucherTypes[current];
        const std::uint32_t parent = findVoucherType(t.parent);
        if (parent == kNone || parent == current)
            return current;
        current = parent;
    }
    return current;
}

// Proposes a number without reserving it; the same call gives the same answer until the vouchers
// change. Deleted vouchers have left m_byDate and don't count, but cancelled ones still do.
std::string Company::nextVoucherNumber(std::uint32_t type, Date date) const
{
    const VoucherType &t = voucherTypes[type];
    if (t.prefix.empty()) {
        // Plain automatic numbering runs on across the years.
        long long highest = 0;
        for (std::uint32_t slot : m_byDate) {
            const Voucher &v = vouchers[slot];
            if (v.type != type)
                continue;
            long long n = 0;
            // Only numbers made up entirely of digits take part: with "7", "12" and "A-90" on file
            // the next number is 13. An empty number is passed over, and with no usable number the
            // result is 1.
            bool digits = !v.number.empty();
            for (char c : v.number) {
                if (c < '0' || c > '9') {
                    digits = false;
                    break;
                }
                n = n * 10 + (c - '0');
            }
            if (digits)
                highest = std::max(highest, n);
        }
        return std::to_string(highest + 1);
    }
    const Date fyStart = financialYearStart(date);
    const Date fyEnd = makeDate(yearOf(fyStart) + 1, 3, 31);
    int count = 0;
    for (std::uint32_t slot : m_byDate) {
        const Voucher &v = vouchers[slot];
        if (v.type == type && v.date >= fyStart && v.date <= fyEnd)
            ++count;
    }
    char buf[64];
    // With prefix "S/", a financial year starting in 2024 and four vouchers of the type in it,
    // this gives "S/24-25/0005". The modulo keeps the years at two digits across a century: 1999
    // gives "99-00".
    std::snprintf(buf, sizeof buf, "%s%02d-%02d/%04d", t.prefix.c_str(), yearOf(fyStart) % 100,
                  (yearOf(fyStart) + 1) % 100, count + 1);
    return buf;
}

// The slot is the size before the push, and the name is indexed before the group is moved from.
// Adding a second group of the same name points the index at the newer slot. Masters and vouchers
// share lastMasterId, so an id is not reused between the kinds.
std::uint32_t Company::addGroup(Group group)
{
    group.ids.masterId = ++lastMasterId;
    group.ids.alterId = altMstId = nextAlterId();
    const std::uint32_t slot = slotOf(groups.size());
    m_groupIndex[lower(group.name)] = slot;
    groups.push_back(std::move(group));
    return slot;
}

std::uint32_t Company::addLedger(Ledger ledger)
{
    ledger.ids.masterId = ++lastMasterId;
    ledger.ids.alterId = altMstId = nextAlterId();
    const std::uint32_t slot = slotOf(ledgers.size());
    m_ledgerIndex[lower(ledger.name)] = slot;
    ledgers.push_back(std::move(ledger));
    return slot;
}

// Stock groups have no name index, so only the vector needs updating, and the slot is read after
// the push.
std::uint32_t Company::addStockGroup(StockGroup group)
{
    group.ids.masterId = ++lastMasterId;
    group.ids.alterId = altMstId = nextAlterId();
    stockGroups.push_back(std::move(group));
    return slotOf(stockGroups.size() - 1);
}

std::uint32_t Company::addItem(StockItem item)
{
    item.ids.masterId = ++lastMasterId;
    item.ids.alterId = altMstId = nextAlterId();
    const std::uint32_t slot = slotOf(items.size());
    m_itemIndex[lower(item.name)] = slot;
    items.push_back(std::move(item));
    return slot;
}

std::uint32_t Company::addVoucherType(VoucherType type)
{
    type.ids.masterId = ++lastMasterId;
    type.ids.alterId = altMstId = nextAlterId();
    const std::uint32_t slot = slotOf(voucherTypes.size());
    m_typeIndex[lower(type.name)] = slot;
    voucherTypes.push_back(std::move(type));
    return slot;
}

void Company::alterLedger(std::uint32_t slot, Ledger ledger)
{
    Ledger &current = ledgers[slot];
    // The old name must go before the new one is entered. When the name is unchanged, the reverse
    // order would erase the entry just written.
    m_ledgerIndex.erase(lower(current.name));
    ledger.ids.masterId = current.ids.masterId;
    ledger.ids.alterId = altMstId = nextAlterId();
    // Identity and the reserved mark come from the stored ledger, whatever the caller passed in;
    // only the alter id is new.
    ledger.reserved = current.reserved;
    m_ledgerIndex[lower(ledger.name)] = slot;
    current = std::move(ledger);
}

void Company::alterItem(std::uint32_t slot, StockItem item)
{
    StockItem &current = items[slot];
    m_itemIndex.erase(lower(current.name));
    item.ids.masterId = current.ids.masterId;
    item.ids.alterId = altMstId = nextAlterId();
    m_itemIndex[lower(item.name)] = slot;
    current = std::move(item);
}

void Company::alterGroup(std::uint32_t slot, Group group)
{
    Group &current = groups[slot];
    // A copy is needed because current is overwritten below, while the old name is still wanted to
    // find the members.
    const std::string oldName = current.name;
    m_groupIndex.erase(lower(oldName));
    group.ids.masterId = current.ids.masterId;
    group.ids.alterId = altMstId = nextAlterId();
    group.reserved = current.reserved;
    m_groupIndex[lower(group.name)] = slot;
    current = std::move(group);
    // Members follow a renamed group, as they do in TallyPrime.
    if (oldName != current.name) {
        for (Ledger &l : ledgers) {
            if (l.parent == oldName)
                l.parent = current.name;
        }
        for (Group &g : groups) {
            if (g.parent == oldName)
                g.parent = current.name;
        }
    }
}

// Looks at the party, the ledger lines and the allocations under stock lines, since a ledger may
// appear in just one of them. A cancelled voucher has lost its lines but still holds on to its
// party.
bool Company::ledgerInUse(std::uint32_t slot) const
{
    for (std::uint32_t v : m_byDate) {
        const Voucher &voucher = vouchers[v];
        if (voucher.party == slot)
            return true;
        for (const LedgerLine &line : voucher.lines) {
            if (line.ledger == slot)
                return true;
        }
        for (const StockLine &line : voucher.stock) {
            for (const Allocation &a : line.allocations) {
                if (a.ledger == slot)
                    return true;
            }
        }
    }
    return false;
}

bool Company::deleteLedger(std::uint32_t slot)
{
    if (ledgers[slot].reserved || ledgerInUse(slot))
        return false;
    m_ledgerIndex.erase(lower(ledgers[slot].name));
    ledgers[slot].deleted = true;
    // The company's change counter moves even though the ledger keeps its own alter id, so a
    // deletion also shows in altMstId.
    altMstId = nextAlterId();
    return true;
}

bool Company::deleteItem(std::uint32_t slot)
{
    for (std::uint32_t v : m_byDate) {
        for (const StockLine &line : vouchers[v].stock) {
            if (line.item == slot)
                return false;
        }
    }
    m_itemIndex.erase(lower(items[slot].name));
    items[slot].deleted = true;
    altMstId = nextAlterId();
    return true;
}

// Refuses a reserved group and one that an undeleted ledger or group still names as its parent.
// Members already deleted don't hold it back.
bool Company::deleteGroup(std::uint32_t slot)
{
    const Group &group = groups[slot];
    if (group.reserved)
        return false;
    for (const Ledger &l : ledgers) {
        if (!l.deleted && equalsNoCase(l.parent, group.name))
            return false;
    }
    for (const Group &g : groups) {
        if (!g.deleted && equalsNoCase(g.parent, group.name))
            return false;
    }
    m_groupIndex.erase(lower(group.name));
    groups[slot].deleted = true;
    altMstId = nextAlterId();
    return true;
}

// Master ids break ties within a date, so no two vouchers compare equal. unindexVoucher depends on
// this to land on exactly the slot it was given.
bool Company::lessByDate(std::uint32_t a, std::uint32_t b) const
{
    const Voucher &va = vouchers[a];
    const Voucher &vb = vouchers[b];
    if (va.date != vb.date)
        return va.date < vb.date;
    return va.ids.masterId < vb.ids.masterId;
}

void Company::indexVoucher(std::uint32_t slot)
{
    auto it = std::upper_bound(m_byDate.begin(), m_byDate.end(), slot,
                               [this](std::uint32_t a, std::uint32_t b) { return lessByDate(a, b); });
    m_byDate.insert(it, slot);
}

// The search uses the voucher's stored date, so this must run before that date changes. Otherwise
// it looks in the wrong place and the old entry stays behind.
void Company::unindexVoucher(std::uint32_t slot)
{
    auto it = std::lower_bound(m_byDate.begin(), m_byDate.end(), slot,
                               [this](std::uint32_t a, std::uint32_t b) { return lessByDate(a, b); });
    if (it != m_byDate.end() && *it == slot)
        m_byDate.erase(it);
}

// Puts the slot at the end of m_byDate whatever its date, so a large load costs one sort at the
// end instead of an ordered insertion per voucher.
std::uint32_t Company::appendVoucherUnordered(Voucher voucher)
{
    voucher.ids.masterId = ++lastMasterId;
    voucher.ids.alterId = altVchId = nextAlterId();
    voucher.deleted = false;
    const std::uint32_t slot = slotOf(vouchers.size());
    m_voucherByMasterId[voucher.ids.masterId] = slot;
    vouchers.push_back(std::move(voucher));
    m_byDate.push_back(slot);
    return slot;
}

void Company::finishBulkLoad()
{
    std::sort(m_byDate.begin(), m_byDate.end(), [this](std::uint32_t a, std::uint32_t b) { return lessByDate(a, b); });
}

// Marks a voucher as changed without altering its contents; date and master id stay, so its place
// in the order does too.
void Company::touchVoucher(std::uint32_t slot)
{
    vouchers[slot].ids.alterId = altVchId = nextAlterId();
}

std::uint32_t Company::addVoucher(Voucher voucher)
{
    const std::uint32_t slot = appendVoucherUnordered(std::move(voucher));
    // Takes back the slot that the append just put at the end, so that indexVoucher can insert it
    // at its proper place and it isn't listed twice.
    m_byDate.pop_back();
    indexVoucher(slot);
    return slot;
}

void Company::alterVoucher(std::uint32_t slot, Voucher voucher)
{
    unindexVoucher(slot);
    Voucher &current = vouchers[slot];
    voucher.ids.masterId = current.ids.masterId;
    voucher.ids.alterId = altVchId = nextAlterId();
    voucher.deleted = false;
    current = std::move(voucher);
    indexVoucher(slot);
}

// The voucher stays in m_byDate and needs no re-indexing, as neither sort key changes. Without a
// narration the old one is kept.
void Company::cancelVoucher(std::uint32_t slot, std::optional<std::string> narration)
{
    Voucher &v = vouchers[slot];
    // A cancelled voucher keeps its type, date and number; its entries go.
    v.cancelled = true;
    v.lines.clear();
    v.stock.clear();
    if (narration)
        v.narration = std::move(*narration);
    v.ids.alterId = altVchId = nextAlterId();
}

void Company::deleteVoucher(std::uint32_t slot)
{
    unindexVoucher(slot);
    Voucher &v = vouchers[slot];
    v.deleted = true;
    v.lines.clear();
    // The emptied voucher keeps its slot for good, so the lines' memory is offered back as well.
    v.lines.shrink_to_fit();
    v.stock.clear();
    v.stock.shrink_to_fit();
    m_voucherByMasterId.erase(v.ids.masterId);
    altVchId = nextAlterId();
}

// Values stock at the average cost of the opening and all inward quantities; outward lines lower
// the quantity but not the cost pool. With 10000 opening at 100000 and 10000 bought for 200000,
// the pool is 20000 at 300000. After 5000 go out, 15000 remain, worth 300000 * 15000 / 20000 =
// 225000, at a rate of 15000 per 1000.
std::vector<StockPosition> Company::stockPositions(Date from, Date to) const
{
    struct Running {
        Milli qty = 0;
        Milli costQty = 0; // opening plus everything that came in
        Paise costValue = 0;
    };
    std::vector<Running> running(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        running[i].qty = items[i].openingQty;
        // A negative or zero opening quantity brings no cost into the pool, so the item is valued
        // at 0 until something comes in.
        running[i].costQty = items[i].openingQty > 0 ? items[i].openingQty : 0;
        running[i].costValue = items[i].openingQty > 0 ? items[i].openingValue : 0;
    }
    auto valueOf = [](const Running &r, Milli qty) { return r.costQty > 0 ? scaled(r.costValue, qty, r.costQty) : 0; };

    auto size = [](Paise v) { return v < 0 ? -v : v; };
    std::vector<StockPosition> out(items.size());
    bool openingTaken = false;
    auto takeOpening = [&] {
        for (std::size_t i = 0; i < items.size(); ++i) {
            const Running &r = running[i];
            // An item with no net movement before the period shows its recorded opening value
            // unchanged. Both quantities are compared because equal goods in and out restore qty
            // but leave costQty higher, and the average has then moved.
            const bool untouched = r.qty == items[i].openingQty
                                   && r.costQty == (items[i].openingQty > 0 ? items[i].openingQty : 0);
            out[i].openingQty = r.qty;
            out[i].openingValue = untouched ? items[i].openingValue : size(valueOf(r, r.qty));
        }
        openingTaken = true;
    };
    for (std::uint32_t slot : m_byDate) {
        const Voucher &v = vouchers[slot];
        if (v.date > to)
            break;
        // The snapshot is taken before the first voucher on or after `from` is applied, so it
        // holds exactly what came earlier. Later vouchers go into the closing figures only.
        if (!openingTaken && v.date >= from)
            takeOpening();
        if (v.cancelled || v.optional)
            continue;
        for (const StockLine &line : v.stock) {
            if (line.item >= running.size())
                continue;
            Running &r = running[line.item];
            // A debit brings stock in (purchases, sales returns); everything else takes it out.
            if (line.amount < 0) {
                r.qty += line.qty;
                r.costQty += line.qty;
                // Debits are negative, so the sign is turned to add a positive cost.
                r.costValue += -line.amount;
            } else {
                r.qty -= line.qty;
            }
        }
    }
    // No voucher fell within the period, so the opening is what stands after the earlier ones.
    if (!openingTaken)
        takeOpening();
    for (std::size_t i = 0; i < items.size(); ++i) {
        out[i].closingQty = running[i].qty;
        // Stock sold below zero gives a negative product; the value is reported without its sign,
        // while closingQty keeps it.
        out[i].closingValue = size(valueOf(running[i], running[i].qty));
        out[i].closingRate = running[i].costQty > 0 ? scaled(running[i].costValue, 1000, running[i].costQty) : 0;
    }
    return out;
}

// Adds signed amounts to the opening balances, up to and including `to`; an opening of -1000 and a
// line of 400 give -600. The result has one entry per ledger slot, deleted ledgers included.
// Amounts under stock lines are counted beside the plain lines, and cancelled or optional vouchers
// add nothing.
std::vector<Paise> Company::ledgerClosing(Date to) const
{
    std::vector<Paise> out(ledgers.size());
    for (std::size_t i = 0; i < ledgers.size(); ++i)
        out[i] = ledgers[i].opening;
    for (std::uint32_t slot : m_byDate) {
        const Voucher &v = vouchers[slot];
        if (v.date > to)
            break;
        if (v.cancelled || v.optional)
            continue;
        for (const LedgerLine &line : v.lines) {
            if (line.ledger < out.size())
                out[line.ledger] += line.amount;
        }
        for (const StockLine &line : v.stock) {
            for (const Allocation &a : line.allocations) {
                if (a.ledger < out.size())
                    out[a.ledger] += a.amount;
            }
        }
    }
    return out;
}

// Reads the end of the sorted list, so a cancelled voucher can supply the date. With no vouchers
// the start of the books stands in.
Date Company::lastVoucherDate() const
{
    return m_byDate.empty() ? booksFrom : vouchers[m_byDate.back()].date;
}

Company *Books::openCompany(std::string_view name)
{
    // as_const selects the const overload, without which this would call itself. Casting const
    // away is allowed because this object isn't const.
    return const_cast<Company *>(std::as_const(*this).openCompany(name));
}

// An exact match is sought among all open companies first, so two names differing only in case can
// both be reached. The second pass then ignores case.
const Company *Books::openCompany(std::string_view name) const
{
    const std::string_view wanted = trim(name);
    for (const auto &c : companies) {
        if (c->open && c->name == wanted)
            return c.get();
    }
    for (const auto &c : companies) {
        if (c->open && equalsNoCase(c->name, wanted))
            return c.get();
    }
    return nullptr;
}

Company *Books::companyByGuid(std::string_view guid)
{
    return const_cast<Company *>(std::as_const(*this).companyByGuid(guid));
}

// Closed companies are found too, unlike in the search by name.
const Company *Books::companyByGuid(std::string_view guid) const
{
    for (const auto &c : companies) {
        if (equalsNoCase(c->guid, guid))
            return c.get();
    }
    return nullptr;
}

// The first open company in list order counts as current; null means none is open.
const Company *Books::currentCompany() const
{
    for (const auto &c : companies) {
        if (c->open)
            return c.get();
    }
    return nullptr;
}

} // namespace veltrix::tally_sim
