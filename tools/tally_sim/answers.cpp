/*
 * Builds TallyPrime-style XML answers: exports of companies, masters and vouchers, a release
 * probe, import results and plain responses. writeExportAnswer finds the company, writes a fixed
 * frame and lets the writer for the requested type fill it. These writers turn the fetch list into
 * a bit set, leave out what the filters refuse and append elements through Out to one string. A
 * voucher export can also be made in pieces: selectVouchers picks the slots, writeVoucherFragment
 * writes one voucher, and exportHead and exportTail supply the frame.
 */
#include "tally_sim/answers.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>

namespace veltrix::tally_sim {

namespace {

// The frame comes in three fixed pieces. Tags opened here and in kDataHead are closed in kDataHead
// and kEnvelopeTail, so a change to one piece usually needs a matching change in another.
constexpr std::string_view kEnvelopeHead = "<ENVELOPE>\r\n <HEADER>\r\n  <VERSION>1</VERSION>\r\n  <STATUS>1</STATUS>\r\n </HEADER>\r\n"
                                           " <BODY>\r\n  <DESC>\r\n   <CMPINFO>\r\n";
// writeFrameHead writes these in this order, each with the count 0, whatever the company holds.
constexpr std::string_view kCmpInfoNames[] = {"COMPANY",
                                              "GROUP",
                                              "LEDGER",
                                              "COSTCATEGORY",
                                              "COSTCENTRE",
                                              "GODOWN",
                                              "STOCKGROUP",
                                              "STOCKCATEGORY",
                                              "STOCKITEM",
                                              "VOUCHERTYPE",
                                              "CURRENCY",
                                              "UNIT",
                                              "BUDGET",
                                              "CLIENTRULE",
                                              "SERVERRULE",
                                              "STATE",
                                              "TDSRATE",
                                              "TAXCLASSIFICATION",
                                              "STCATEGORY",
                                              "DEDUCTEETYPE",
                                              "ATTENDANCETYPE",
                                              "FBTCATEGORY",
                                              "FBTASSESSEETYPE",
                                              "TARIFFCLASSIFICATION",
                                              "EXCISEDUTYCLASSIFICATION",
                                              "SERIALNUMBER",
                                              "ADJUSTMENTCLASSIFICATION",
                                              "EXCISETARIFF",
                                              "EXCISENATUREOFPURCHASE",
                                              "EXCISECOMMODITY",
                                              "EXCISEREGISTRATION",
                                              "VATDEALERTYPE",
                                              "PRICELEVELS",
                                              "TAXUNIT",
                                              "PAYROLLCATEGORY"};
constexpr std::string_view kDataHead = "   </CMPINFO>\r\n  </DESC>\r\n  <DATA>\r\n   <COLLECTION>\r\n";
constexpr std::string_view kEnvelopeTail = "   </COLLECTION>\r\n  </DATA>\r\n </BODY>\r\n</ENVELOPE>\r\n";

// Field sets, one bit per fetchable field of a type.
using Fields = std::uint64_t;

// Bit n stands for the nth name, counted from 0, so the order of a caller's list has to match the
// masks it tests. With {"PARENT", "ISREVENUE", "GUID"}, fetching PARENT and GUID gives 1 + 4 = 5.
// Names must match exactly, unknown ones set nothing, and "*" sets every bit. A list can hold at
// most 64 names.
Fields fieldsOf(const std::vector<std::string> &fetch, std::initializer_list<std::string_view> names)
{
    Fields out = 0;
    for (const std::string &f : fetch) {
        if (f == "*")
            return ~Fields{0};
        std::size_t bit = 0;
        for (std::string_view n : names) {
            if (f == n)
                out |= Fields{1} << bit;
            ++bit;
        }
    }
    return out;
}

// The writer: one growing string, indentation written with each line as
// TallyPrime does (one blank per level, CR LF line ends).
class Out {
public:
    // Keeps a reference, so the string must outlive the writer, and whatever the string already
    // holds stays in front.
    explicit Out(std::string &s) : m_s(s) { }

    void raw(std::string_view text) { m_s.append(text); }
    void indent(int depth) { m_s.append(static_cast<std::size_t>(depth), ' '); }
    void open(int depth, std::string_view tag)
    {
        indent(depth);
        m_s += '<';
        m_s.append(tag);
        m_s.append(std::string_view(">\r\n"));
    }
    void close(int depth, std::string_view tag)
    {
        indent(depth);
        m_s.append(std::string_view("</"));
        m_s.append(tag);
        m_s.append(std::string_view(">\r\n"));
    }
    // Leaves the line open for a value, which end() closes without indentation. Tags and types are
    // written as they are; only values and names go through appendEscaped.
    void begin(int depth, std::string_view tag, std::string_view type)
    {
        indent(depth);
        m_s += '<';
        m_s.append(tag);
        m_s.append(std::string_view(" TYPE=\""));
        m_s.append(type);
        m_s.append(std::string_view("\">"));
    }
    void end(std::string_view tag)
    {
        m_s.append(std::string_view("</"));
        m_s.append(tag);
        m_s.append(std::string_view(">\r\n"));
    }
    void text(int depth, std::string_view tag, std::string_view value)
    {
        begin(depth, tag, "String");
        appendEscaped(m_s, value);
        end(tag);
    }
    void logical(int depth, std::string_view tag, bool value)
    {
        begin(depth, tag, "Logical");
        m_s.append(value ? std::string_view("Yes") : std::string_view("No"));
        end(tag);
    }
    void number(int depth, std::string_view tag, std::int64_t value)
    {
        begin(depth, tag, "Number");
        // Numbers carry a leading blank: 42 is written as " 42".
        m_s += ' ';
        appendInt(value);
        end(tag);
    }
    void date(int depth, std::string_view tag, Date value)
    {
        begin(depth, tag, "Date");
        // A date of 0 or less counts as unset and leaves the element empty. Others are written as
        // the plain number, for example 20170701.
        if (value > 0)
            appendInt(value);
        end(tag);
    }
    // Zero amounts are written as empty elements, as TallyPrime does.
    void amount(int depth, std::string_view tag, Paise value)
    {
        begin(depth, tag, "Amount");
        if (value != 0)
            appendAmount(m_s, value);
        end(tag);
    }
    void quantity(int depth, std::string_view tag, Milli qty, std::string_view unit)
    {
        begin(depth, tag, "Quantity");
        // Zero leaves out the unit along with the number. Only a positive quantity gets the
        // leading blank.
        if (qty != 0) {
            if (qty > 0)
                m_s += ' ';
            appendQuantity(m_s, qty);
            m_s += ' ';
            appendEscaped(m_s, unit);
        }
        end(tag);
    }
    void rate(int depth, std::string_view tag, Paise value, std::string_view unit)
    {
        begin(depth, tag, "Rate");
        // Written as amount, slash, unit. A zero rate drops the slash and unit too, so the element
        // is empty.
        if (value != 0) {
            appendAmount(m_s, value);
            m_s += '/';
            appendEscaped(m_s, unit);
        }
        end(tag);
    }
    void creditPeriod(int depth, int days, Date from)
    {
        indent(depth);
        m_s.append(std::string_view("<BILLCREDITPERIOD TYPE=\"Due Date\""));
        // Negative days mean that no credit period is set; the element is then still written, but
        // empty and with its type alone.
        if (days >= 0) {
            // A due date needs a starting date, so callers without one pass 0 and get no JD.
            // Otherwise JD is the starting day plus the credit days, shifted to TallyPrime's
            // count: 30 days of credit give a JD 30 above that of the starting date.
            if (from > 0) {
                // JD: TallyPrime's day number of the due date.
                m_s.append(std::string_view(" JD=\""));
                appendInt(daysFromDate(from) + days + 25569);
                m_s += '"';
            }
            m_s.append(std::string_view(" P=\""));
            appendInt(days);
            // Only exactly 1 takes the singular: 0 Days, 1 Day, 30 Days. The attribute and the
            // element text must agree.
            m_s += days == 1 ? " Day\">" : " Days\">";
            appendInt(days);
            m_s += days == 1 ? " Day" : " Days";
        } else {
            m_s += '>';
        }
        m_s.append(std::string_view("</BILLCREDITPERIOD>\r\n"));
    }
    // Both names end up inside quoted attributes, so both are escaped. Objects that aren't built
    // in pass an empty reserved name, and the attribute is written all the same.
    void objectStart(int depth, std::string_view tag, std::string_view name, std::string_view reserved)
    {
        indent(depth);
        m_s += '<';
        m_s.append(tag);
        m_s.append(std::string_view(" NAME=\""));
        appendEscaped(m_s, name);
        m_s.append(std::string_view("\" RESERVEDNAME=\""));
        appendEscaped(m_s, reserved);
        m_s.append(std::string_view("\">\r\n"));
    }
    void appendInt(std::int64_t value)
    {
        // The longest int64 takes 20 characters with its sign, so the buffer can't run out and the
        // error code needs no check.
        char digits[24];
        auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
        (void)ec;
        m_s.append(digits, end);
    }
    // For code outside the class that escapes text straight into the same string, such as
    // writeAddressList.
    std::string &str() { return m_s; }

private:
    std::string &m_s;
};

void writeFrameHead(Out &out)
{
    out.raw(kEnvelopeHead);
    for (std::string_view name : kCmpInfoNames) {
        out.indent(4);
        out.raw("<");
        out.raw(name);
        out.raw(">0</");
        out.raw(name);
        out.raw(">\r\n");
    }
    out.raw(kDataHead);
}

void writeFrameTail(Out &out)
{
    out.raw(kEnvelopeTail);
}

// Every filter must hold, and an empty list lets everything through. The alter id test is strict:
// with a bound of 100, an object at 100 is left out and one at 101 is kept. Objects without a
// narration pass an empty one.
bool passes(const std::vector<Formula> &filters, std::int64_t alterId, std::string_view narration)
{
    for (const Formula &f : filters) {
        if (f.kind == Formula::Kind::AlterIdAbove && !(alterId > f.number))
            return false;
        if (f.kind == Formula::Kind::NarrationContains && !containsNoCase(narration, f.text))
            return false;
    }
    return true;
}

// Returns slots, not objects, because callers also use the slot to index parallel results such as
// the closing balances. Deleted objects are dropped here, so the writers that use it needn't test
// for them.
template <typename T>
std::vector<std::uint32_t> sortedByName(const std::vector<T> &objects)
{
    std::vector<std::uint32_t> order;
    order.reserve(objects.size());
    for (std::uint32_t i = 0; i < objects.size(); ++i) {
        if (!objects[i].deleted)
            order.push_back(i);
    }
    // Lower-case keys are made once per object and not in every comparison. The vector is indexed
    // by slot, so deleted objects simply leave an empty key that is never compared.
    std::vector<std::string> keys(objects.size());
    for (std::uint32_t i : order)
        keys[i] = lower(objects[i].name);
    // Stable, so names that differ only in case keep their slot order and repeated exports list
    // them alike.
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
    return order;
}

// Period bounds when a request gives none: TallyPrime's current period is the
// financial year of the latest voucher.
Date periodFrom(const Company &c, const ExportRequest &r)
{
    if (r.from)
        return *r.from;
    // Books that begin during the year shorten the period: with the latest voucher on 20240815 and
    // books from 20240601, the period starts on 20240601 and not on 20240401.
    return std::max(c.booksFrom, financialYearStart(c.lastVoucherDate()));
}

Date periodTo(const Company &c, const ExportRequest &r)
{
    if (r.to)
        return *r.to;
    // The period ends on 31 March of the financial year that holds the given start, or the latest
    // voucher when no start is given. A start of 20230715 gives 20240331.
    const Date fy = financialYearStart(r.from ? *r.from : c.lastVoucherDate());
    return makeDate(yearOf(fy) + 1, 3, 31);
}

// ---- Companies

void writeCompanies(Out &out, const Books &books, const ExportRequest &r)
{
    // The masks below follow this order: GUID is 1, BOOKSFROM 2, STARTINGFROM 4 and so on up to
    // ALTERID with 1024. A name inserted in the middle would shift all masks after it.
    const Fields f = fieldsOf(r.fetch, {"GUID", "BOOKSFROM", "STARTINGFROM", "DESTINATION", "ALTMSTID", "ALTVCHID",
                                        "STATENAME", "GSTIN", "LASTVOUCHERDATE", "MASTERID", "ALTERID"});
    for (const auto &company : books.companies) {
        const Company &c = *company;
        // A company has no alter id of its own here, so the filter looks at the last one given out
        // in it; a company with nothing newer is left out.
        if (!c.open || !passes(r.filters, c.lastAlterId, {}))
            continue;
        out.objectStart(4, "COMPANY", c.name, "");
        if (f & 1)
            out.text(5, "GUID", c.guid);
        if (f & 2)
            out.date(5, "BOOKSFROM", c.booksFrom);
        // Derived, not stored: the first day of the financial year in which the books begin.
        if (f & 4)
            out.date(5, "STARTINGFROM", financialYearStart(c.booksFrom));
        if (f & 8)
            out.text(5, "DESTINATION", c.dataPath);
        if (f & 16)
            out.number(5, "ALTMSTID", c.altMstId);
        if (f & 32)
            out.number(5, "ALTVCHID", c.altVchId);
        if (f & 64)
            out.text(5, "STATENAME", c.state);
        if (f & 128)
            out.text(5, "GSTIN", c.gstin);
        if (f & 256)
            out.date(5, "LASTVOUCHERDATE", c.lastVoucherDate());
        if (f & 512)
            out.number(5, "MASTERID", 1);
        if (f & 1024)
            out.number(5, "ALTERID", c.lastAlterId);
        out.close(4, "COMPANY");
    }
}

// ---- Groups and voucher types

void writeIds(Out &out, const Company &c, Fields f, Fields guidBit, const ObjectIds &ids)
{
    // Relies on GUID, MASTERID and ALTERID standing next to each other, in this order, in the
    // caller's field list; guidBit is the mask of the first. For groups that is 4, so MASTERID is
    // 8 and ALTERID 16. The GUID is derived from the master id.
    if (f & guidBit)
        out.text(5, "GUID", c.objectGuid(ids.masterId));
    if (f & (guidBit << 1))
        out.number(5, "MASTERID", ids.masterId);
    if (f & (guidBit << 2))
        out.number(5, "ALTERID", ids.alterId);
}

// Climbs from the group through its parents until it meets one of the six revenue groups. The name
// is tested before the lookup, so a revenue group itself also answers true. An unknown parent or
// the top of the tree ends the climb with false.
bool isRevenueGroup(const Company &c, const std::string &name)
{
    std::string current = name;
    // Parents are linked by name and could form a loop; the guard gives up after 32 names.
    for (int guard = 0; guard < 32; ++guard) {
        if (current == "Sales Accounts" || current == "Purchase Accounts" || current == "Direct Expenses"
            || current == "Direct Incomes" || current == "Indirect Expenses" || current == "Indirect Incomes")
            return true;
        const std::uint32_t g = c.findGroup(current);
        if (g == kNone || c.groups[g].parent == kPrimary)
            return false;
        current = c.groups[g].parent;
    }
    return false;
}

void writeGroups(Out &out, const Company &c, const ExportRequest &r)
{
    const Fields f = fieldsOf(r.fetch, {"PARENT", "ISREVENUE", "GUID", "MASTERID", "ALTERID"});
    for (std::uint32_t slot : sortedByName(c.groups)) {
        const Group &g = c.groups[slot];
        if (!passes(r.filters, g.ids.alterId, {}))
            continue;
        // Built-in groups repeat their name as the reserved name, which lets a reader tell them
        // from groups the user made.
        out.objectStart(4, "GROUP", g.name, g.reserved ? g.name : "");
        if (f & 1)
            out.text(5, "PARENT", g.parent);
        if (f & 2)
            out.logical(5, "ISREVENUE", isRevenueGroup(c, g.name));
        // 4 is the mask of GUID, the third name in the list above.
        writeIds(out, c, f, 4, g.ids);
        out.close(4, "GROUP");
    }
}

void writeVoucherTypes(Out &out, const Company &c, const ExportRequest &r)
{
    const Fields f = fieldsOf(r.fetch, {"PARENT", "NUMBERINGMETHOD", "GUID", "MASTERID", "ALTERID"});
    for (std::uint32_t slot : sortedByName(c.voucherTypes)) {
        const VoucherType &t = c.voucherTypes[slot];
        if (!passes(r.filters, t.ids.alterId, {}))
            continue;
        out.objectStart(4, "VOUCHERTYPE", t.name, t.reserved ? t.name : "");
        if (f & 1)
            out.text(5, "PARENT", t.parent);
        // The same for every type; it isn't read from the voucher type.
        if (f & 2)
            out.text(5, "NUMBERINGMETHOD", "Automatic");
        writeIds(out, c, f, 4, t.ids);
        out.close(4, "VOUCHERTYPE");
    }
}

// ---- Ledgers

void writeAddressList(Out &out, int depth, const std::vector<std::string> &lines)
{
    // An empty list would still produce the outer element, so callers test for lines first. The
    // depth varies because the list stands both directly under a ledger and inside its mailing
    // details.
    out.indent(depth);
    out.raw("<ADDRESS.LIST TYPE=\"String\">\r\n");
    for (const std::string &line : lines) {
        out.indent(depth + 1);
        out.raw("<ADDRESS>");
        appendEscaped(out.str(), line);
        out.raw("</ADDRESS>\r\n");
    }
    out.close(depth, "ADDRESS.LIST");
}

void writeLedgers(Out &out, const Company &c, const ExportRequest &r)
{
    // COUNTRYNAME and GSTREGISTRATIONTYPE stand behind the three ids and so have bits 17 and 18.
    // Adding names at the end keeps the masks before them, and the id masks writeIds derives,
    // unchanged.
    const Fields f = fieldsOf(r.fetch, {"PARENT", "OPENINGBALANCE", "CLOSINGBALANCE", "LEDGERMOBILE", "LEDGERPHONE",
                                        "EMAIL", "PARTYGSTIN", "LEDSTATENAME", "ADDRESS", "PINCODE", "BILLCREDITPERIOD",
                                        "LEDGSTREGDETAILS", "LEDMAILINGDETAILS", "BILLALLOCATIONS", "GUID", "MASTERID",
                                        "ALTERID", "COUNTRYNAME", "GSTREGISTRATIONTYPE"});
    std::vector<Paise> closing;
    // Worked out in one call for all ledgers, and only when asked for. The result is indexed by
    // slot and stays empty otherwise, so it may be read only under the same bit.
    if (f & 4)
        closing = c.ledgerClosing(periodTo(c, r));
    for (std::uint32_t slot : sortedByName(c.ledgers)) {
        const Ledger &l = c.ledgers[slot];
        if (!passes(r.filters, l.ids.alterId, {}))
            continue;
        out.objectStart(4, "LEDGER", l.name, l.reserved ? l.name : "");
        if (f & 1)
            out.text(5, "PARENT", l.parent);
        if (f & 2)
            out.amount(5, "OPENINGBALANCE", l.opening);
        if (f & 4)
            out.amount(5, "CLOSINGBALANCE", closing[slot]);
        if (f & 8)
            out.text(5, "LEDGERMOBILE", l.mobile);
        if (f & 16)
            out.text(5, "LEDGERPHONE", l.phone);
        if (f & 32)
            out.text(5, "EMAIL", l.email);
        // flatContact decides whether contact data shows directly under the ledger. Without it
        // GSTIN, state and pincode are written as empty elements and the address is left out; the
        // values then appear only in the registration and mailing lists below, which don't depend
        // on the flag.
        if (f & 64)
            out.text(5, "PARTYGSTIN", l.flatContact ? l.gstin : std::string());
        if (f & 128)
            out.text(5, "LEDSTATENAME", l.flatContact ? l.state : std::string());
        if ((f & 256) && l.flatContact && !l.address.empty())
            writeAddressList(out, 5, l.address);
        if (f & 512)
            out.text(5, "PINCODE", l.flatContact ? l.pincode : std::string());
        // This is the ledger's default period, which has no starting date, so 0 is passed and no
        // JD is written.
        if (f & 1024)
            out.creditPeriod(5, l.creditDays, 0);
        // No registration type means no registration list at all. With a type but no GSTIN, the
        // list is written and only its GSTIN element is missing.
        if ((f & 2048) && !l.registrationType.empty()) {
            out.open(5, "LEDGSTREGDETAILS.LIST");
            out.date(6, "APPLICABLEFROM", 20170701);
            out.text(6, "GSTREGISTRATIONTYPE", l.registrationType);
            out.text(6, "PLACEOFSUPPLY", l.state);
            if (!l.gstin.empty())
                out.text(6, "GSTIN", l.gstin);
            out.logical(6, "ISOTHTERRITORYASSESSEE", false);
            out.logical(6, "CONSIDERPURCHASEFOREXPORT", false);
            out.logical(6, "ISTRANSPORTER", false);
            out.logical(6, "ISCOMMONPARTY", false);
            out.close(5, "LEDGSTREGDETAILS.LIST");
        }
        // A state or an address is enough for the list; a pincode or country alone is not.
        if ((f & 4096) && (!l.state.empty() || !l.address.empty())) {
            out.open(5, "LEDMAILINGDETAILS.LIST");
            if (!l.address.empty())
                writeAddressList(out, 6, l.address);
            out.date(6, "APPLICABLEFROM", 20170701);
            out.text(6, "PINCODE", l.pincode);
            out.text(6, "MAILINGNAME", l.name);
            out.text(6, "STATE", l.state);
            // A ledger without a country counts as Indian.
            out.text(6, "COUNTRY", l.country.empty() ? "India" : l.country);
            out.close(5, "LEDMAILINGDETAILS.LIST");
        }
        // One list per opening bill, so a ledger without bills writes nothing here, unlike the
        // plain fields, which leave an empty element.
        if (f & 8192) {
            for (const OpeningBill &b : l.bills) {
                out.open(5, "BILLALLOCATIONS.LIST");
                out.date(6, "BILLDATE", b.date);
                out.text(6, "NAME", b.name);
                // A bill without a credit period leaves the element out, where the ledger's own
                // field writes an empty one. The period runs from the bill's date.
                if (b.creditDays >= 0)
                    out.creditPeriod(6, b.creditDays, b.date);
                out.logical(6, "ISADVANCE", false);
                out.amount(6, "OPENINGBALANCE", b.amount);
                out.close(5, "BILLALLOCATIONS.LIST");
            }
        }
        writeIds(out, c, f, 16384, l.ids);
        if (f & (Fields{1} << 17))
            out.text(5, "COUNTRYNAME", l.registrationType.empty() ? std::string() : std::string("India"));
        if (f & (Fields{1} << 18))
            out.text(5, "GSTREGISTRATIONTYPE", l.registrationType);
        out.close(4, "LEDGER");
    }
}

// ---- Stock items

std::string rateText(int hundredths)
{
    // Turns hundredths of a percent into the shortest decimal text: 1800 gives 18, 250 gives 2.5
    // and 25 gives 0.25. The rate must not be negative; writeRateRow deals with that case
    // beforehand.
    std::string out = std::to_string(hundredths / 100);
    if (hundredths % 100 != 0) {
        char buf[8];
        std::snprintf(buf, sizeof buf, ".%02d", hundredths % 100);
        out += buf;
        // Runs only when there is a fraction, so it stops at a non-zero digit behind the point and
        // can't eat the zero of 10.
        while (out.back() == '0')
            out.pop_back();
    }
    return out;
}

void writeRateRow(Out &out, std::string_view head, int hundredths)
{
    out.open(7, "RATEDETAILS.LIST");
    out.text(8, "GSTRATEDUTYHEAD", head);
    // A negative rate marks a duty head that doesn't apply, which is written without a GSTRATE
    // element. A rate of 0 does apply and is written as 0.
    if (hundredths < 0) {
        out.text(8, "GSTRATEVALUATIONTYPE", "Not Applicable");
    } else {
        out.text(8, "GSTRATEVALUATIONTYPE", "Based on Value");
        out.begin(8, "GSTRATE", "Number");
        out.raw(" ");
        out.raw(rateText(hundredths));
        out.end("GSTRATE");
    }
    out.close(7, "RATEDETAILS.LIST");
}

void writeGstDetails(Out &out, const StockItem &item, Date applicableFrom, int hundredths)
{
    // Two layouts exist. Classic uses the short duty names and carries the HSN code in this list;
    // the other uses the long names, and writeStockItems puts the code into HSNDETAILS instead.
    const bool classic = item.heads == GstHeads::Classic;
    out.open(5, "GSTDETAILS.LIST");
    out.date(6, "APPLICABLEFROM", applicableFrom);
    out.text(6, "CALCULATIONTYPE", "On Value");
    if (classic)
        out.text(6, "HSNCODE", item.hsn);
    else
        out.text(6, "SRCOFGSTDETAILS", "Specify Details Here");
    out.text(6, "TAXABILITY", "Taxable");
    out.logical(6, "ISREVERSECHARGEAPPLICABLE", false);
    out.open(6, "STATEWISEDETAILS.LIST");
    out.text(7, "STATENAME", std::string(kSystemPrefix) + "Any");
    // Central and state tax each take half of the integrated rate: 1800 gives rows of 9, 9 and 18.
    // The head names must go with the layout chosen above.
    writeRateRow(out, classic ? "CGST" : "Central Tax", hundredths / 2);
    writeRateRow(out, classic ? "SGST/UTGST" : "State Tax", hundredths / 2);
    writeRateRow(out, classic ? "IGST" : "Integrated Tax", hundredths);
    // -1 makes this row Not Applicable; the row itself is always there.
    writeRateRow(out, "Cess", -1);
    out.close(6, "STATEWISEDETAILS.LIST");
    out.close(5, "GSTDETAILS.LIST");
}

void writeStockItems(Out &out, const Company &c, const ExportRequest &r)
{
    const Fields f = fieldsOf(r.fetch, {"PARENT", "BASEUNITS", "OPENINGBALANCE", "OPENINGVALUE", "OPENINGRATE",
                                        "CLOSINGBALANCE", "CLOSINGVALUE", "CLOSINGRATE", "GSTDETAILS", "HSNDETAILS",
                                        "HSNCODE", "GSTAPPLICABLE", "DESCRIPTION", "GUID", "MASTERID", "ALTERID"});
    std::vector<StockPosition> positions;
    // The mask joins the six opening and closing fields. Positions are worked out once for all
    // items and indexed by slot; left empty, they make the loop below skip the whole block.
    if (f & (4 | 8 | 16 | 32 | 64 | 128))
        positions = c.stockPositions(periodFrom(c, r), periodTo(c, r));
    // The position holds the value as a size and the sign comes from the quantity. Stock on hand
    // is a debit and debits are negative, so 10 pieces worth 500.00 give -500.00, while a negative
    // quantity gives a positive amount.
    auto signedValue = [](Milli qty, Paise size) { return qty < 0 ? size : -size; };
    for (std::uint32_t slot : sortedByName(c.items)) {
        const StockItem &item = c.items[slot];
        if (!passes(r.filters, item.ids.alterId, {}))
            continue;
        out.objectStart(4, "STOCKITEM", item.name, "");
        // Elements are written in the answer's own order, not in that of the field list, which is
        // why the masks jump about here.
        if (f & 1)
            out.text(5, "PARENT", item.parent);
        if (f & 4096)
            out.text(5, "DESCRIPTION", item.description);
        if (f & 2048)
            out.text(5, "GSTAPPLICABLE",
                     std::string(kSystemPrefix) + (item.gstRateHundredths >= 0 ? "Applicable" : "Not Applicable"));
        if (f & 2)
            out.text(5, "BASEUNITS", item.unit);
        if (!positions.empty()) {
            const StockPosition &p = positions[slot];
            if (f & 4)
                out.quantity(5, "OPENINGBALANCE", p.openingQty, item.unit);
            if (f & 8)
                out.amount(5, "OPENINGVALUE", signedValue(p.openingQty, p.openingValue));
            // Quantities are in thousandths, so the value times 1000 over the quantity is the
            // price of one unit: 50000 paise for 2500 is 50000 * 1000 / 2500 = 20000, or 200.00.
            // Multiplying first keeps what the integer division would lose. The quantity goes in
            // without its sign, and zero is caught before it can divide.
            if (f & 16)
                out.rate(5, "OPENINGRATE",
                         p.openingQty != 0 ? p.openingValue * 1000 / (p.openingQty < 0 ? -p.openingQty : p.openingQty) : 0,
                         item.unit);
            if (f & 32)
                out.quantity(5, "CLOSINGBALANCE", p.closingQty, item.unit);
            if (f & 64)
                out.amount(5, "CLOSINGVALUE", signedValue(p.closingQty, p.closingValue));
            // The closing rate comes ready-made with the position and isn't derived from value and
            // quantity as the opening rate is.
            if (f & 128)
                out.rate(5, "CLOSINGRATE", p.closingRate, item.unit);
        }
        // A negative rate marks an item to which GST doesn't apply, and it gets no rate list; a
        // rate of 0 still gets one. An item with an earlier rate gets two, say 12 first and then
        // 18 from gstRateFrom on.
        if ((f & 256) && item.gstRateHundredths >= 0) {
            // Rate history, oldest first.
            if (item.earlierGstRateHundredths >= 0)
                writeGstDetails(out, item, 20170701, item.earlierGstRateHundredths);
            writeGstDetails(out, item, item.gstRateFrom, item.gstRateHundredths);
        }
        // Only for the long-name layout; Classic items carry their code in GSTDETAILS. An item
        // without a code has no list.
        if ((f & 512) && item.heads == GstHeads::DutyHead && !item.hsn.empty()) {
            out.open(5, "HSNDETAILS.LIST");
            out.date(6, "APPLICABLEFROM", 20170701);
            out.text(6, "HSNCODE", item.hsn);
            out.text(6, "SRCOFHSNDETAILS", "Specify Details Here");
            out.close(5, "HSNDETAILS.LIST");
        }
        // When fetched, the element is written for both layouts but filled only for Classic.
        if (f & 1024)
            out.text(5, "HSNCODE", item.heads == GstHeads::Classic ? item.hsn : std::string());
        writeIds(out, c, f, 8192, item.ids);
        out.close(4, "STOCKITEM");
    }
}

// ---- Vouchers

enum VoucherField : Fields {
    // These bits must stay in step with the names in voucherFields, which are numbered by
    // position: AMOUNT is the 14th name and so bit 13. The set is also handed out by
    // selectVouchers and comes back through writeVoucherFragment.
    kDate = 1 << 0,
    kGuid = 1 << 1,
    kNarration = 1 << 2,
    kParty = 1 << 3,
    kTypeName = 1 << 4,
    kReference = 1 << 5,
    kNumber = 1 << 6,
    kPersistedView = 1 << 7,
    kCancelled = 1 << 8,
    kOptional = 1 << 9,
    kInvoice = 1 << 10,
    kAlterId = 1 << 11,
    kMasterId = 1 << 12,
    kAmount = 1 << 13,
    kAllInventory = 1 << 14,
    kInventory = 1 << 15,
    kLedgerEntries = 1 << 16,
    kAllLedger = 1 << 17,
    kEffectiveDate = 1 << 18,
};

Fields voucherFields(const std::vector<std::string> &fetch)
{
    // The order is that of VoucherField above; a new name goes to the end of both.
    return fieldsOf(fetch,
                    {"DATE", "GUID", "NARRATION", "PARTYLEDGERNAME", "VOUCHERTYPENAME", "REFERENCE", "VOUCHERNUMBER",
                     "PERSISTEDVIEW", "ISCANCELLED", "ISOPTIONAL", "ISINVOICE", "ALTERID", "MASTERID", "AMOUNT",
                     "ALLINVENTORYENTRIES", "INVENTORYENTRIES", "LEDGERENTRIES", "ALLLEDGERENTRIES", "EFFECTIVEDATE"});
}

void writeLedgerLine(Out &out, const Company &c, std::string_view tag, std::uint32_t ledger, Paise amount, bool party,
                     const std::vector<BillAllocation> *bills, Date date)
{
    out.open(5, tag);
    // A slot beyond the ledger list, as for a ledger that wasn't resolved, gives an empty name and
    // the line is still written.
    out.text(6, "LEDGERNAME", ledger < c.ledgers.size() ? c.ledgers[ledger].name : std::string());
    // Debits are negative amounts, and TallyPrime calls them deemed positive: -118.00 gives Yes,
    // 118.00 gives No.
    out.logical(6, "ISDEEMEDPOSITIVE", amount < 0);
    out.logical(6, "LEDGERFROMITEM", false);
    out.logical(6, "ISPARTYLEDGER", party);
    out.amount(6, "AMOUNT", amount);
    // The lines gathered from stock allocations have no bills and pass null; an empty list writes
    // nothing either.
    if (bills) {
        for (const BillAllocation &b : *bills) {
            out.open(6, "BILLALLOCATIONS.LIST");
            out.text(7, "NAME", b.name);
            out.text(7, "BILLTYPE", b.type);
            // A bill's credit runs from the voucher's date, so its due date can be written as JD.
            if (b.creditDays >= 0)
                out.creditPeriod(7, b.creditDays, date);
            out.amount(7, "AMOUNT", b.amount);
            out.close(6, "BILLALLOCATIONS.LIST");
        }
    }
    out.close(5, tag);
}

void writeStockLine(Out &out, const Company &c, std::string_view tag, const StockLine &line)
{
    // An item slot out of range gives an empty name and unit, while amounts and quantities are
    // still written.
    const StockItem *item = line.item < c.items.size() ? &c.items[line.item] : nullptr;
    const std::string_view unit = item ? std::string_view(item->unit) : std::string_view();
    out.open(5, tag);
    out.text(6, "STOCKITEMNAME", item ? std::string_view(item->name) : std::string_view());
    out.logical(6, "ISDEEMEDPOSITIVE", line.amount < 0);
    out.rate(6, "RATE", line.rate, unit);
    out.amount(6, "AMOUNT", line.amount);
    out.quantity(6, "ACTUALQTY", line.qty, unit);
    out.quantity(6, "BILLEDQTY", line.qty, unit);
    // The whole line goes into a single batch at one location, so the batch repeats the line's
    // amount and quantity.
    out.open(6, "BATCHALLOCATIONS.LIST");
    out.text(7, "GODOWNNAME", "Main Location");
    out.text(7, "BATCHNAME", "Primary Batch");
    out.amount(7, "AMOUNT", line.amount);
    out.quantity(7, "ACTUALQTY", line.qty, unit);
    out.quantity(7, "BILLEDQTY", line.qty, unit);
    out.close(6, "BATCHALLOCATIONS.LIST");
    // The ledgers this stock line is booked to. writeVoucher adds up the same allocations for the
    // ALLLEDGERENTRIES view.
    for (const Allocation &a : line.allocations) {
        out.open(6, "ACCOUNTINGALLOCATIONS.LIST");
        out.text(7, "LEDGERNAME",
                 a.ledger < c.ledgers.size() ? std::string_view(c.ledgers[a.ledger].name) : std::string_view());
        out.logical(7, "ISDEEMEDPOSITIVE", a.amount < 0);
        out.logical(7, "LEDGERFROMITEM", false);
        out.logical(7, "ISPARTYLEDGER", false);
        out.amount(7, "AMOUNT", a.amount);
        out.close(6, "ACCOUNTINGALLOCATIONS.LIST");
    }
    out.close(5, tag);
}

void writeVoucher(Out &out, const Company &c, const Voucher &v, Fields f)
{
    // One value serves REMOTEID, VCHKEY and the GUID element, so the three always agree.
    const std::string guid = c.voucherGuid(v);
    // The type slot must be valid, as it is used directly; party, ledger and item slots are
    // compared with the list size before use.
    const VoucherType &type = c.voucherTypes[v.type];
    const std::string_view view = v.invoice ? "Invoice Voucher View" : "Accounting Voucher View";
    out.indent(4);
    out.raw("<VOUCHER REMOTEID=\"");
    out.raw(guid);
    out.raw("\" VCHKEY=\"");
    out.raw(guid);
    out.raw(":00000008\" VCHTYPE=\"");
    appendEscaped(out.str(), type.name);
    out.raw("\" ACTION=\"Create\" OBJVIEW=\"");
    out.raw(view);
    out.raw("\">\r\n");
    if (f & kDate)
        out.date(5, "DATE", v.date);
    if (f & kEffectiveDate)
        out.date(5, "EFFECTIVEDATE", v.date);
    if (f & kGuid)
        out.text(5, "GUID", guid);
    if (f & kNarration)
        out.text(5, "NARRATION", v.narration);
    if (f & kParty)
        out.text(5, "PARTYLEDGERNAME",
                 v.party < c.ledgers.size() ? std::string_view(c.ledgers[v.party].name) : std::string_view());
    if (f & kTypeName)
        out.text(5, "VOUCHERTYPENAME", type.name);
    if (f & kReference)
        out.text(5, "REFERENCE", v.reference);
    if (f & kNumber)
        out.text(5, "VOUCHERNUMBER", v.number);
    if (f & kPersistedView)
        out.text(5, "PERSISTEDVIEW", view);
    if (f & kCancelled)
        out.logical(5, "ISCANCELLED", v.cancelled);
    if (f & kOptional)
        out.logical(5, "ISOPTIONAL", v.optional);
    if (f & kInvoice)
        out.logical(5, "ISINVOICE", v.invoice);
    if (f & kAlterId)
        out.number(5, "ALTERID", v.ids.alterId);
    if (f & kMasterId)
        out.number(5, "MASTERID", v.ids.masterId);
    // The voucher's amount is that of its party line. With several party lines the last one
    // counts; with none the total stays 0 and the element is empty.
    if (f & kAmount) {
        Paise total = 0;
        for (const LedgerLine &l : v.lines) {
            if (l.party)
                total = l.amount;
        }
        out.amount(5, "AMOUNT", total);
    }
    // The next two blocks write the same stock lines under different tags, so a request that
    // fetches both, or "*", gets each line twice.
    if (f & kAllInventory) {
        for (const StockLine &line : v.stock)
            writeStockLine(out, c, "ALLINVENTORYENTRIES.LIST", line);
    }
    if (f & kInventory) {
        for (const StockLine &line : v.stock)
            writeStockLine(out, c, "INVENTORYENTRIES.LIST", line);
    }
    // Only invoices have this list; other vouchers show their ledger lines under ALLLEDGERENTRIES
    // alone.
    if ((f & kLedgerEntries) && v.invoice) {
        for (const LedgerLine &line : v.lines)
            writeLedgerLine(out, c, "LEDGERENTRIES.LIST", line.ledger, line.amount, line.party, &line.bills, v.date);
    }
    if (f & kAllLedger) {
        // The "all" view of an invoice also lists the ledgers its stock lines
        // are booked to, one line per ledger, after the party.
        std::vector<std::pair<std::uint32_t, Paise>> consolidated;
        for (const StockLine &line : v.stock) {
            for (const Allocation &a : line.allocations) {
                // Ledgers keep the order of their first appearance. Two stock lines booked to the
                // same ledger with 100.00 and 50.00 become one line of 150.00.
                auto it = std::find_if(consolidated.begin(), consolidated.end(),
                                       [&](const auto &p) { return p.first == a.ledger; });
                if (it == consolidated.end())
                    consolidated.emplace_back(a.ledger, a.amount);
                else
                    it->second += a.amount;
            }
        }
        // Starts as done when there is nothing to insert. Otherwise the gathered lines go in just
        // before the first line that isn't the party's: party and tax become party, sales, tax.
        bool consolidatedWritten = consolidated.empty();
        for (const LedgerLine &line : v.lines) {
            if (!consolidatedWritten && !line.party) {
                for (const auto &[ledger, amount] : consolidated)
                    writeLedgerLine(out, c, "ALLLEDGERENTRIES.LIST", ledger, amount, false, nullptr, v.date);
                consolidatedWritten = true;
            }
            writeLedgerLine(out, c, "ALLLEDGERENTRIES.LIST", line.ledger, line.amount, line.party, &line.bills, v.date);
        }
        // No line but the party's came by, or there were no lines at all, so the gathered ones go
        // last.
        if (!consolidatedWritten) {
            for (const auto &[ledger, amount] : consolidated)
                writeLedgerLine(out, c, "ALLLEDGERENTRIES.LIST", ledger, amount, false, nullptr, v.date);
        }
    }
    out.close(4, "VOUCHER");
}

std::vector<std::uint32_t> voucherSlots(const Company &c, const ExportRequest &r)
{
    const Date from = periodFrom(c, r);
    const Date to = periodTo(c, r);
    // Slots in date order, which the binary search needs and which lets the loop stop at the first
    // voucher past the end. Both bounds belong to the period, so a voucher dated exactly from or
    // to is included.
    const auto &order = c.byDate();
    auto first = std::lower_bound(order.begin(), order.end(), from,
                                  [&c](std::uint32_t slot, Date d) { return c.vouchers[slot].date < d; });
    std::vector<std::uint32_t> slots;
    for (auto it = first; it != order.end(); ++it) {
        const Voucher &v = c.vouchers[*it];
        if (v.date > to)
            break;
        if (passes(r.filters, v.ids.alterId, v.narration))
            slots.push_back(*it);
    }
    return slots;
}

void writeVouchers(Out &out, const Company &c, const ExportRequest &r)
{
    const Fields f = voucherFields(r.fetch);
    for (std::uint32_t slot : voucherSlots(c, r))
        writeVoucher(out, c, c.vouchers[slot], f);
}

// Resolves SVCURRENTCOMPANY: the named open company, or TallyPrime's current
// one when none is named; `error` is set when the name matches no open company.
const Company *companyFor(const Books &books, const ExportRequest &request, bool &error)
{
    // A null result has two meanings. With error set, the named company isn't open; without it,
    // there is no current company, and the export becomes a frame with an empty collection.
    error = false;
    if (request.company && !request.company->empty()) {
        const Company *company = books.openCompany(*request.company);
        error = company == nullptr;
        return company;
    }
    return books.currentCompany();
}

// The release probe: one object with its formulas' values.
void writeObjects(Out &out, const ExportRequest &r, std::string_view release)
{
    // Names come from the request in any case, while tags are written in upper case, so both the
    // object and its formula names are converted.
    const std::string tag = upper(r.objectName);
    out.indent(4);
    out.raw("<");
    out.raw(tag);
    out.raw(">\r\n");
    for (const auto &[name, expression] : r.localFormulas) {
        (void)expression; // only @@VersionReleaseString gets this far
        out.text(5, upper(name), release);
    }
    out.close(4, tag);
}

} // namespace

std::string runningAnswer()
{
    return "<RESPONSE>TallyPrime Server is Running</RESPONSE>";
}

std::string responseAnswer(std::string_view text)
{
    std::string out = "<RESPONSE>";
    // The text may hold markup characters, for example from a message, so it is escaped before it
    // goes between the tags.
    appendEscaped(out, text);
    out += "</RESPONSE>";
    return out;
}

std::string unknownRequestAnswer()
{
    return responseAnswer("Unknown Request, cannot be processed");
}

std::string companyErrorAnswer(std::string_view company)
{
    // A complete answer of its own with STATUS 0, not a part to be placed inside the export frame.
    std::string out = "<ENVELOPE>\r\n <HEADER>\r\n  <VERSION>1</VERSION>\r\n  <STATUS>0</STATUS>\r\n </HEADER>\r\n <BODY>\r\n"
                      "  <DATA>\r\n   <LINEERROR>";
    appendEscaped(out, "Could not set 'SVCurrentCompany' to '" + std::string(company) + "'");
    out += "</LINEERROR>\r\n  </DATA>\r\n </BODY>\r\n</ENVELOPE>\r\n";
    return out;
}

void writeExportAnswer(const Books &books, const ExportRequest &request, std::string_view release, std::string &text)
{
    // The writers only append, so a reused string must be emptied first.
    text.clear();
    Out out(text);
    if (request.objects) {
        writeFrameHead(out);
        writeObjects(out, request, release);
        writeFrameTail(out);
        return;
    }
    const Company *company = nullptr;
    // A list of companies covers all open ones, so a company named in the request is not looked up
    // and can't cause an error.
    if (request.type != "Company") {
        bool error = false;
        company = companyFor(books, request, error);
        if (error) {
            // This comes before the frame head is written, so the error stands alone.
            // request.company surely has a value here, since error is set only for a named
            // company.
            text = companyErrorAnswer(*request.company);
            return;
        }
    }
    // An unknown type, or no current company, matches no branch below and leaves a valid frame
    // with an empty collection.
    writeFrameHead(out);
    if (request.type == "Company")
        writeCompanies(out, books, request);
    else if (company && request.type == "Group")
        writeGroups(out, *company, request);
    else if (company && request.type == "Ledger")
        writeLedgers(out, *company, request);
    else if (company && request.type == "StockItem")
        writeStockItems(out, *company, request);
    else if (company && request.type == "VoucherType")
        writeVoucherTypes(out, *company, request);
    else if (company && request.type == "Voucher")
        writeVouchers(out, *company, request);
    writeFrameTail(out);
}

std::optional<VoucherExport> selectVouchers(const Books &books, const ExportRequest &request)
{
    // Empty for anything but a voucher export, and also when no company is found. The caller can't
    // tell these apart here; writeExportAnswer covers them all, with the company error where it is
    // due.
    if (request.objects || request.type != "Voucher")
        return std::nullopt;
    bool error = false;
    const Company *company = companyFor(books, request, error);
    if (!company)
        return std::nullopt;
    // The vouchers are given as slot numbers, not copies, so the company's voucher list must stay
    // as it is until the last fragment has been written.
    return VoucherExport{company, voucherFields(request.fetch), voucherSlots(*company, request)};
}

void writeVoucherFragment(const Company &company, const Voucher &voucher, std::uint64_t fields, std::string &text)
{
    // Appends without clearing, unlike writeExportAnswer, so several fragments can gather in one
    // string. The field bits must be those voucherFields gives.
    Out out(text);
    writeVoucher(out, company, voucher, fields);
}

std::string exportHead()
{
    // Built by the same function as in the one-piece answer, so head, fragments in slot order and
    // tail join up to the same text.
    std::string text;
    Out out(text);
    writeFrameHead(out);
    return text;
}

std::string_view exportTail()
{
    // A view of a constant, so it stays valid for the whole run.
    return kEnvelopeTail;
}

std::string importAnswer(const ImportCounts &counts)
{
    std::string s = "<ENVELOPE>\r\n <HEADER>\r\n  <VERSION>1</VERSION>\r\n  <STATUS>";
    // STATUS is 0 only when there were errors and nothing took effect. With 2 errors and 3 created
    // it is 1, and so it is for an import that changed nothing without an error.
    s += counts.errors > 0 && counts.created + counts.altered + counts.cancelled + counts.deleted == 0 ? "0" : "1";
    s += "</STATUS>\r\n </HEADER>\r\n <BODY>\r\n  <DESC>\r\n  </DESC>\r\n  <DATA>\r\n";
    for (const std::string &error : counts.lineErrors) {
        s += "   <LINEERROR>";
        // Line breaks of a message stay real line breaks here.
        std::size_t start = 0;
        // Runs one step past the end so that the last piece is written too. For "a", CR, LF, "b"
        // it writes a, the CR, an empty piece, the LF and b; only the pieces pass through
        // appendEscaped.
        for (std::size_t i = 0; i <= error.size(); ++i) {
            if (i == error.size() || error[i] == '\r' || error[i] == '\n') {
                appendEscaped(s, std::string_view(error).substr(start, i - start));
                if (i < error.size())
                    s += error[i];
                start = i + 1;
            }
        }
        s += "</LINEERROR>\r\n";
    }
    // Tags are fixed names and values are numbers, so nothing here needs escaping.
    auto field = [&s](std::string_view tag, std::int64_t value) {
        s += "    <";
        s.append(tag);
        s += '>';
        s += std::to_string(value);
        s += "</";
        s.append(tag);
        s += ">\r\n";
    };
    s += "   <IMPORTRESULT>\r\n";
    // All ten counters are written in this fixed order, zeros included, so a reader finds each of
    // them in every answer.
    field("CREATED", counts.created);
    field("ALTERED", counts.altered);
    field("DELETED", counts.deleted);
    field("LASTVCHID", counts.lastVoucherId);
    field("LASTMID", counts.lastMasterId);
    field("COMBINED", counts.combined);
    field("IGNORED", counts.ignored);
    field("ERRORS", counts.errors);
    field("CANCELLED", counts.cancelled);
    field("EXCEPTIONS", counts.exceptions);
    s += "   </IMPORTRESULT>\r\n  </DATA>\r\n </BODY>\r\n</ENVELOPE>\r\n";
    return s;
}

} // namespace veltrix::tally_sim
