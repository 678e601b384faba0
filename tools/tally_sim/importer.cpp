/*
 * Applies the vouchers of a parsed import to one company, in request order. applyImport picks the
 * company, then locate finds the slot of a voucher to cancel, delete or alter, and build turns the
 * text fields of an import into a Voucher. Since build works on its own copy and hands back the
 * first problem as text, a created or altered voucher reaches the company only after it has
 * passed. The outcome of a voucher goes into ImportCounts as a tally or as an error with its
 * message. Slots index the company's voucher list, and kNone means no match.
 */
#include "tally_sim/importer.h"

#include <charconv>
#include <utility>

namespace veltrix::tally_sim {

namespace {

// Empty text counts as no, so a caller that must tell "not sent" from "No" has to test for empty
// first, as build does for the cancelled and optional flags.
bool yes(std::string_view text)
{
    return equalsNoCase(trim(text), "Yes");
}

std::string quoted(std::string_view text)
{
    return "'" + std::string(text) + "'";
}

// "30 Days", "30", "1 Day"; -1 for anything else (a due date, empty).
int creditDaysOf(std::string_view text)
{
    text = trim(text);
    int days = 0;
    std::size_t i = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        days = days * 10 + (text[i] - '0');
        // Checked after each digit so that a long run of digits is refused before it can overflow
        // the int; the largest result is 100000.
        if (days > 100000)
            return -1;
        ++i;
    }
    if (i == 0)
        return -1;
    const std::string_view rest = trim(text.substr(i));
    if (rest.empty() || equalsNoCase(rest, "Days") || equalsNoCase(rest, "Day"))
        return days;
    return -1;
}

// A missing and an empty company name both mean the current company. Returns null when there is no
// company to use, which applyImport checks before it touches anything.
Company *targetCompany(Books &books, const ImportRequest &request)
{
    if (request.company && !request.company->empty())
        return books.openCompany(*request.company);
    // The current company is looked up through a const view of the books, so the result needs the
    // cast before vouchers can be changed in it.
    return const_cast<Company *>(std::as_const(books).currentCompany());
}

// The voucher is usable only while `error` is empty. After an error it may be half filled, so it
// must be dropped.
struct Built {
    Voucher voucher;
    std::string error;
};

std::string totalsError(Paise debit, Paise credit)
{
    // The sign picks the side that is too large and the amount is printed without it: debit 10000
    // and credit 9000 give 1000 Dr, the reverse gives 1000 Cr.
    const Paise diff = debit - credit;
    std::string text = "Voucher totals do not match!\r\nDr: " + formatAmount(debit, true)
                       + " Dr  Cr: " + formatAmount(credit, true)
                       + " Cr  Diff: " + formatAmount(diff < 0 ? -diff : diff, true) + (diff < 0 ? " Cr" : " Dr");
    return text;
}

// Builds the voucher an import describes, on top of `base` (the voucher being
// altered, or an empty one). Returns the first problem TallyPrime would report.
Built build(const Company &c, const ImportVoucher &iv, Voucher base, bool creating)
{
    Built out{std::move(base), {}};
    Voucher &v = out.voucher;

    // The VOUCHERTYPENAME element wins over the VCHTYPE attribute here, while locate prefers the
    // attribute. An alteration can thus find a voucher by its old type and give it a new one.
    const std::string typeName = !iv.typeName.empty() ? iv.typeName : iv.vchType;
    if (!typeName.empty()) {
        const std::uint32_t type = c.findVoucherType(typeName);
        if (type == kNone) {
            out.error = "Voucher Type " + quoted(typeName) + " does not exist!";
            return out;
        }
        v.type = type;
    } else if (creating) {
        out.error = "Voucher Type is not specified!";
        return out;
    }

    // An alteration without a date keeps the one in `base`; only a new voucher must bring its own.
    if (iv.hasDate && !iv.date.empty()) {
        auto date = parseDate(iv.date);
        if (!date) {
            out.error = "Invalid date " + quoted(iv.date) + " in Voucher!";
            return out;
        }
        v.date = *date;
    } else if (creating) {
        out.error = "Voucher date is missing!";
        return out;
    }
    // Runs on the resulting date, so an alteration that leaves the date alone is checked too.
    if (v.date < c.booksFrom) {
        out.error = "Voucher date " + longDate(v.date) + " is before the Books Beginning date " + longDate(c.booksFrom) + "!";
        return out;
    }

    // An element that is present but empty clears the party, while a missing one leaves it as it
    // was. The party must be settled before the ledger lines below, which compare their ledger
    // with it.
    if (iv.hasParty) {
        if (iv.party.empty()) {
            v.party = kNone;
        } else {
            v.party = c.findLedger(iv.party);
            if (v.party == kNone) {
                out.error = "Ledger " + quoted(iv.party) + " does not exist!";
                return out;
            }
        }
    }
    // Automatic numbering needs the type and date, so both are set above. An altered voucher keeps
    // its number unless a non-empty one is sent.
    if (iv.hasNumber && !iv.number.empty())
        v.number = iv.number;
    else if (creating)
        v.number = c.nextVoucherNumber(v.type, v.date);
    if (iv.hasReference)
        v.reference = iv.reference;
    if (iv.hasNarration)
        v.narration = iv.narration;
    if (!iv.isCancelled.empty())
        v.cancelled = yes(iv.isCancelled);
    if (!iv.isOptional.empty())
        v.optional = yes(iv.isOptional);

    // Entries are replaced as a whole: if an alteration sends either kind of list, both old lists
    // are cleared first. One that sends neither, such as a change of narration, keeps all its
    // lines.
    if (creating || iv.hasLedgerLists || iv.hasStockLists) {
        v.lines.clear();
        v.stock.clear();
        for (const ImportLedgerLine &il : iv.lines) {
            LedgerLine line;
            line.ledger = c.findLedger(il.ledger);
            if (line.ledger == kNone) {
                out.error = "Ledger " + quoted(il.ledger) + " does not exist!";
                return out;
            }
            line.amount = parseAmount(il.amount).value_or(0);
            // A line is the party's line if it says so itself or if its ledger is the voucher's
            // party.
            line.party = yes(il.isParty) || (v.party != kNone && line.ledger == v.party);
            for (const ImportBill &ib : il.bills) {
                BillAllocation bill;
                bill.name = ib.name;
                bill.type = ib.type.empty() ? "New Ref" : ib.type;
                bill.creditDays = creditDaysOf(ib.creditPeriod);
                // A bill without a readable amount takes the whole amount of its ledger line.
                bill.amount = parseAmount(ib.amount).value_or(line.amount);
                line.bills.push_back(std::move(bill));
            }
            v.lines.push_back(std::move(line));
        }
        for (const ImportStockLine &is : iv.stock) {
            StockLine line;
            line.item = c.findItem(is.item);
            if (line.item == kNone) {
                out.error = "Stock Item " + quoted(is.item) + " does not exist!";
                return out;
            }
            // The actual quantity is preferred, and the billed one is read only when the actual
            // text is empty.
            auto qty = parseQuantity(!is.actualQty.empty() ? is.actualQty : is.billedQty);
            if (qty && !qty->unit.empty() && !c.hasUnit(qty->unit)) {
                out.error = "Unit " + quoted(qty->unit) + " does not exist!";
                return out;
            }
            // The quantity is stored without its sign; the direction of the line is carried by the
            // sign of its amount.
            line.qty = qty ? (qty->quantity < 0 ? -qty->quantity : qty->quantity) : 0;
            auto rate = parseRate(is.rate);
            line.rate = rate ? rate->rate : 0;
            if (auto amount = parseAmount(is.amount)) {
                line.amount = *amount;
            } else {
                // Without a readable amount the line is worked out from quantity and rate: a
                // quantity value of 2500 at a rate value of 4000 gives 10000, negative if the line
                // is deemed positive.
                const Paise size = line.qty * line.rate / 1000;
                line.amount = yes(is.deemedPositive) ? -size : size;
            }
            for (const ImportAllocation &ia : is.allocations) {
                Allocation a;
                a.ledger = c.findLedger(ia.ledger);
                if (a.ledger == kNone) {
                    out.error = "Ledger " + quoted(ia.ledger) + " does not exist!";
                    return out;
                }
                a.amount = parseAmount(ia.amount).value_or(line.amount);
                line.allocations.push_back(a);
            }
            v.stock.push_back(std::move(line));
        }
        v.invoice = !v.stock.empty() || yes(iv.isInvoice) || equalsNoCase(iv.objView, "Invoice Voucher View");
    }

    // A cancelled voucher may be without entries; any other needs at least one ledger or stock
    // line.
    if (v.lines.empty() && v.stock.empty() && !v.cancelled) {
        out.error = "No Entries in Voucher!";
        return out;
    }
    // Negative amounts are debits and the rest credits. Lines of -11800, 10000 and 1800 give 11800
    // on both sides and pass.
    Paise debit = 0, credit = 0;
    auto add = [&](Paise amount) {
        if (amount < 0)
            debit -= amount;
        else
            credit += amount;
    };
    for (const LedgerLine &line : v.lines)
        add(line.amount);
    // Stock lines enter the balance through their ledger allocations, not through their own
    // amount.
    for (const StockLine &line : v.stock) {
        for (const Allocation &a : line.allocations)
            add(a.amount);
    }
    if (debit != credit)
        out.error = totalsError(debit, credit);
    return out;
}

// How TallyPrime finds the voucher to cancel or delete: REMOTEID, else the
// type, date and the tag (Voucher Number, or Master ID).
std::uint32_t locate(const Company &c, const ImportVoucher &iv, std::string &error)
{
    // A REMOTEID decides alone: if it matches nothing, there is no second try by type, date and
    // number.
    if (!iv.remoteId.empty()) {
        const std::uint32_t slot = c.findVoucherByGuid(iv.remoteId);
        if (slot == kNone)
            error = "Voucher with GUID " + quoted(iv.remoteId) + " does not exist!";
        return slot;
    }
    const std::string typeName = !iv.vchType.empty() ? iv.vchType : iv.typeName;
    const std::uint32_t type = c.findVoucherType(typeName);
    if (type == kNone) {
        error = "Voucher Type " + quoted(typeName) + " does not exist!";
        return kNone;
    }
    const std::string dateText = !iv.dateAttr.empty() ? iv.dateAttr : iv.date;
    auto date = parseDate(dateText);
    if (!date) {
        error = dateText.empty() ? "Voucher date is missing!" : "Invalid date " + quoted(dateText) + " in Voucher!";
        return kNone;
    }
    if (equalsNoCase(iv.tagName, "Master ID") || equalsNoCase(iv.tagName, "MasterID")) {
        std::int64_t id = 0;
        const std::string_view text = trim(iv.tagValue);
        std::from_chars(text.data(), text.data() + text.size(), id);
        const std::uint32_t slot = c.findVoucherByMasterId(id);
        // The ID alone is not enough, as the voucher found must also have the type and date that
        // were sent.
        if (slot == kNone || c.vouchers[slot].type != type || c.vouchers[slot].date != *date) {
            error = "Voucher with Master ID " + quoted(iv.tagValue) + " does not exist!";
            return kNone;
        }
        return slot;
    }
    const std::uint32_t slot = c.findVoucher(type, *date, iv.tagValue);
    if (slot == kNone)
        error = c.voucherTypes[type].name + " Voucher No. " + quoted(iv.tagValue) + " dated " + longDate(*date)
                + " does not exist!";
    return slot;
}

} // namespace

ImportCounts applyImport(Books &books, const ImportRequest &request)
{
    ImportCounts counts;
    Company *company = targetCompany(books, request);
    if (!company) {
        // Without a company every voucher counts as failed, but only one message is added. Three
        // vouchers give 3 errors, and an import with none still gives 1.
        counts.errors = std::max<int>(1, static_cast<int>(request.vouchers.size()));
        counts.lineErrors.push_back("Could not set 'SVCurrentCompany' to '" + request.company.value_or("") + "'");
        return counts;
    }
    Company &c = *company;
    // Each voucher is stored before the next is looked at, so a later one can alter or cancel one
    // created earlier in the same request.
    for (const ImportVoucher &iv : request.vouchers) {
        const std::string action = lower(iv.action.empty() ? "Create" : iv.action);
        std::string error;
        if (action == "cancel" || action == "delete") {
            const std::uint32_t slot = locate(c, iv, error);
            if (slot == kNone) {
                ++counts.errors;
                counts.lineErrors.push_back(error);
                continue;
            }
            // Read before the delete, so that it does not depend on what deleteVoucher leaves in
            // the slot.
            counts.lastVoucherId = c.vouchers[slot].ids.masterId;
            if (action == "delete") {
                c.deleteVoucher(slot);
                ++counts.deleted;
            } else {
                // Cancelling a cancelled voucher changes nothing but is still reported.
                if (!c.vouchers[slot].cancelled)
                    c.cancelVoucher(slot, iv.hasNarration ? std::optional<std::string>(iv.narration) : std::nullopt);
                ++counts.cancelled;
            }
            continue;
        }
        if (action == "alter") {
            const std::uint32_t slot = locate(c, iv, error);
            if (slot == kNone) {
                ++counts.errors;
                counts.lineErrors.push_back(error);
                continue;
            }
            // The stored voucher is passed as a copy, so a failed alteration leaves it untouched.
            Built built = build(c, iv, c.vouchers[slot], false);
            if (!built.error.empty()) {
                ++counts.errors;
                counts.lineErrors.push_back(built.error);
                continue;
            }
            c.alterVoucher(slot, std::move(built.voucher));
            counts.lastVoucherId = c.vouchers[slot].ids.masterId;
            ++counts.altered;
            continue;
        }
        // An import without an action was given "create" above. Starting from an empty Voucher
        // makes type and date compulsory in build.
        Built built = build(c, iv, Voucher{}, true);
        if (!built.error.empty()) {
            ++counts.errors;
            counts.lineErrors.push_back(built.error);
            continue;
        }
        const std::uint32_t slot = c.addVoucher(std::move(built.voucher));
        counts.lastVoucherId = c.vouchers[slot].ids.masterId;
        ++counts.created;
    }
    return counts;
}

} // namespace veltrix::tally_sim
