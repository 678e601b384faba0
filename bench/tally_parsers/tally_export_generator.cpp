/*
 * Builds synthetic Tally XML exports in memory, as input for parser benchmarks. Both exporters
 * start from the shared header, append one block per index and close with the shared footer, so a
 * count of zero still gives a complete, empty collection. Values come from the loop index by
 * remainders and offsets, with no randomness or clock, so the same count gives the same bytes.
 * Text is built as UTF-8 through a fixed-size formatting helper; the UTF-16 conversion is a
 * separate last step over the finished string.
 */
#include "tally_export_generator.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace veltrix::bench {
namespace {

// Leaves ENVELOPE, BODY, DATA and COLLECTION open for the records that follow. kFooter closes them
// in reverse order, so a change to the nesting here needs the matching change there.
const char *const kHeader =
    "<ENVELOPE>\r\n <HEADER>\r\n  <VERSION>1</VERSION>\r\n  <STATUS>1</STATUS>\r\n </HEADER>\r\n <BODY>\r\n"
    "  <DESC>\r\n   <CMPINFO>\r\n    <COMPANY>0</COMPANY>\r\n    <GROUP>0</GROUP>\r\n    <LEDGER>0</LEDGER>\r\n"
    "    <COSTCATEGORY>0</COSTCATEGORY>\r\n    <COSTCENTRE>0</COSTCENTRE>\r\n    <GODOWN>0</GODOWN>\r\n"
    "    <STOCKGROUP>0</STOCKGROUP>\r\n    <STOCKCATEGORY>0</STOCKCATEGORY>\r\n    <STOCKITEM>0</STOCKITEM>\r\n"
    "    <VOUCHERTYPE>0</VOUCHERTYPE>\r\n    <CURRENCY>0</CURRENCY>\r\n    <UNIT>0</UNIT>\r\n"
    "    <BUDGET>0</BUDGET>\r\n    <VOUCHER>0</VOUCHER>\r\n   </CMPINFO>\r\n  </DESC>\r\n  <DATA>\r\n"
    "   <COLLECTION>\r\n";
const char *const kFooter = "   </COLLECTION>\r\n  </DATA>\r\n </BODY>\r\n</ENVELOPE>\r\n";

// Arguments go straight to snprintf, so they must match the format's specifiers in type and order,
// and strings must be passed as const char *, not std::string.
void appendf(std::string &out, const char *format, auto... args)
{
    char buffer[4096];
    const int n = std::snprintf(buffer, sizeof buffer, format, args...);
    // snprintf returns the length the full text needs, without the terminating null, so a result
    // of 4096 or more means the text was cut. Stopping here keeps a truncated record from being
    // benchmarked as if it were whole. One call can therefore add at most 4095 bytes.
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof buffer)
        std::abort(); // a template outgrew the buffer
    out.append(buffer, static_cast<std::size_t>(n));
}

// A non-null bill does two things: it marks the line as the party's and adds a bill allocation for
// the full amount. Names are inserted as they are, so the caller must pass text already escaped
// for XML, as the party name with its &amp; is.
void ledgerLine(std::string &out, const char *ledger, bool deemedPositive, double amount, const char *bill)
{
    appendf(out,
            "     <LEDGERENTRIES.LIST>\r\n"
            "      <OLDAUDITENTRYIDS.LIST TYPE=\"Number\">\r\n       <OLDAUDITENTRYIDS>-1</OLDAUDITENTRYIDS>\r\n"
            "      </OLDAUDITENTRYIDS.LIST>\r\n"
            "      <LEDGERNAME TYPE=\"String\">%s</LEDGERNAME>\r\n"
            "      <ISDEEMEDPOSITIVE TYPE=\"Logical\">%s</ISDEEMEDPOSITIVE>\r\n"
            "      <ISPARTYLEDGER TYPE=\"Logical\">%s</ISPARTYLEDGER>\r\n"
            "      <AMOUNT TYPE=\"Amount\">%.2f</AMOUNT>\r\n",
            ledger, deemedPositive ? "Yes" : "No", bill ? "Yes" : "No", amount);
    if (bill) {
        appendf(out,
                "      <BILLALLOCATIONS.LIST>\r\n"
                "       <NAME TYPE=\"String\">%s</NAME>\r\n"
                "       <BILLTYPE TYPE=\"String\">New Ref</BILLTYPE>\r\n"
                "       <BILLCREDITPERIOD JD=\"45412\" P=\"30 Days\">30 Days</BILLCREDITPERIOD>\r\n"
                "       <AMOUNT TYPE=\"Amount\">%.2f</AMOUNT>\r\n"
                "      </BILLALLOCATIONS.LIST>\r\n",
                bill, amount);
    }
    out += "     </LEDGERENTRIES.LIST>\r\n";
}

// The amount appears twice, on the stock entry and on its sales allocation, so the two agree. The
// doubled percent sign prints as one, and the three escaped bytes are a UTF-8 em dash.
void stockLine(std::string &out, int item, int qty, double rate)
{
    const double amount = qty * rate;
    appendf(out,
            "     <ALLINVENTORYENTRIES.LIST>\r\n"
            "      <STOCKITEMNAME TYPE=\"String\">Item %04d \xE2\x80\x94 Steel</STOCKITEMNAME>\r\n"
            "      <ISDEEMEDPOSITIVE TYPE=\"Logical\">No</ISDEEMEDPOSITIVE>\r\n"
            "      <RATE TYPE=\"Rate\">%.2f/Nos</RATE>\r\n"
            "      <AMOUNT TYPE=\"Amount\">%.2f</AMOUNT>\r\n"
            "      <ACTUALQTY TYPE=\"Quantity\"> %d Nos</ACTUALQTY>\r\n"
            "      <BILLEDQTY TYPE=\"Quantity\"> %d Nos</BILLEDQTY>\r\n"
            "      <ACCOUNTINGALLOCATIONS.LIST>\r\n"
            "       <LEDGERNAME TYPE=\"String\">Sales @ 18%%</LEDGERNAME>\r\n"
            "       <ISDEEMEDPOSITIVE TYPE=\"Logical\">No</ISDEEMEDPOSITIVE>\r\n"
            "       <AMOUNT TYPE=\"Amount\">%.2f</AMOUNT>\r\n"
            "      </ACCOUNTINGALLOCATIONS.LIST>\r\n"
            "     </ALLINVENTORYENTRIES.LIST>\r\n",
            item, rate, amount, qty, qty, amount);
}

} // namespace

std::string voucherExport(int count)
{
    std::string out = kHeader;
    // The count must not be negative, as the cast would turn it into a huge size. Casting before
    // multiplying keeps the product out of int range trouble: 600,000 vouchers ask for about 2.52
    // billion bytes. The per-voucher figure is an estimate, and the string still grows if it falls
    // short.
    out.reserve(static_cast<std::size_t>(count) * 4200 + 2048);
    for (int i = 0; i < count; ++i) {
        const int qty1 = 1 + i % 7;
        const int qty2 = 2 + i % 5;
        const double rate1 = 125.5 + i % 100;
        const double rate2 = 40.25 + i % 30;
        // Worked through for i = 0: goods are 1 * 125.50 + 2 * 40.25 = 206.00, each tax is 9% of
        // 256.00 = 23.04, and the total is 302.08.
        const double goods = qty1 * rate1 + qty2 * rate2;
        const double freight = 50;
        const double tax = (goods + freight) * 0.09;
        const double total = goods + freight + 2 * tax;
        // Adding a half and truncating rounds to the nearest whole number, which holds because the
        // total is positive: 302.08 becomes 302.
        const double rounded = static_cast<double>(static_cast<std::int64_t>(total + 0.5));
        char number[32];
        std::snprintf(number, sizeof number, "INV/%06d", i);
        char party[48];
        // The remainder makes parties repeat, so voucher 5000 names the same customer as voucher
        // 0.
        std::snprintf(party, sizeof party, "Customer %05d &amp; Sons", i % 5000);

        // Days stop at 28 so that each month and day pair is a real date: i = 30 gives 20240703.
        // The narration carries the total before rounding, while the party line below carries the
        // rounded one.
        appendf(out,
                "    <VOUCHER REMOTEID=\"4e4fd54b-1b2c-4d3e-9f10-%012d\" VCHKEY=\"4e4fd54b-1b2c-4d3e-9f10-%012d:00000008\" "
                "VCHTYPE=\"GST Sales\" ACTION=\"Create\" OBJVIEW=\"Invoice Voucher View\">\r\n"
                "     <DATE TYPE=\"Date\">2024%02d%02d</DATE>\r\n"
                "     <GUID TYPE=\"String\">4e4fd54b-1b2c-4d3e-9f10-%012d</GUID>\r\n"
                "     <ALTERID TYPE=\"Number\"> %d</ALTERID>\r\n"
                "     <VOUCHERTYPENAME TYPE=\"String\">GST Sales</VOUCHERTYPENAME>\r\n"
                "     <VOUCHERNUMBER TYPE=\"String\">%s</VOUCHERNUMBER>\r\n"
                "     <PARTYLEDGERNAME TYPE=\"String\">%s</PARTYLEDGERNAME>\r\n"
                "     <REFERENCE TYPE=\"String\">PO-%d</REFERENCE>\r\n"
                "     <NARRATION TYPE=\"String\">Goods sold as per order, \xE2\x82\xB9 %.2f with freight</NARRATION>\r\n"
                "     <ISCANCELLED TYPE=\"Logical\">No</ISCANCELLED>\r\n"
                "     <ISOPTIONAL TYPE=\"Logical\">No</ISOPTIONAL>\r\n",
                i, i, 1 + i % 12, 1 + i % 28, i, 1000 + i, number, party, 7000 + i, total);
        // The party's amount is negative and the other lines offset it, so the voucher sums to
        // zero before formatting. For i = 0: -302.00 + 23.04 + 23.04 + 50.00 - 0.08 = -206.00,
        // which the two stock lines bring back to zero. The voucher number doubles as the bill
        // name.
        ledgerLine(out, party, true, -rounded, number);
        ledgerLine(out, "Output CGST", false, tax, nullptr);
        ledgerLine(out, "Output SGST", false, tax, nullptr);
        ledgerLine(out, "Freight Outward", false, freight, nullptr);
        ledgerLine(out, "Round Off", false, rounded - total, nullptr);
        stockLine(out, i % 900, qty1, rate1);
        // An offset of 17 keeps the two items of a voucher different, even across the wrap: i =
        // 890 uses items 890 and 7.
        stockLine(out, (i + 17) % 900, qty2, rate2);
        out += "    </VOUCHER>\r\n";
    }
    out += kFooter;
    return out;
}

std::string ledgerExport(int count)
{
    static const char *const kGroups[] = {"North Debtors", "South Debtors",     "Sundry Creditors", "Local Suppliers",
                                          "Bank Accounts", "Indirect Expenses", "Duties & Taxes",   "Sales Accounts"};
    std::string out = kHeader;
    out.reserve(static_cast<std::size_t>(count) * 2600 + 2048);
    for (int i = 0; i < count; ++i) {
        // The divisor must equal the number of entries in kGroups; a larger one would read past
        // the array.
        const char *group = kGroups[i % 8];
        // A whole ledger goes through one call, so the buffer limit applies to the entire block.
        // Odd indexes get a negative balance, repeated in the opening bill, and every third ledger
        // has a mobile number. For i = 3 that means -1003.50, a number present, and 15 + 3 * 15 =
        // 60 credit days.
        appendf(out,
                "    <LEDGER NAME=\"Customer %06d &amp; Sons\" RESERVEDNAME=\"\">\r\n"
                "     <OLDAUDITENTRYIDS.LIST TYPE=\"Number\">\r\n      <OLDAUDITENTRYIDS>-1</OLDAUDITENTRYIDS>\r\n"
                "     </OLDAUDITENTRYIDS.LIST>\r\n"
                "     <PARENT TYPE=\"String\">%s</PARENT>\r\n"
                "     <OPENINGBALANCE TYPE=\"Amount\">%s%d.50</OPENINGBALANCE>\r\n"
                "     <LEDGERMOBILE TYPE=\"String\">%s</LEDGERMOBILE>\r\n"
                "     <LEDGERPHONE TYPE=\"String\">0484 23%05d</LEDGERPHONE>\r\n"
                "     <EMAIL TYPE=\"String\">accounts%d@example.in</EMAIL>\r\n"
                "     <PARTYGSTIN TYPE=\"String\"></PARTYGSTIN>\r\n"
                "     <LEDSTATENAME TYPE=\"String\"></LEDSTATENAME>\r\n"
                "     <BILLCREDITPERIOD JD=\"45412\" P=\"%d Days\">%d Days</BILLCREDITPERIOD>\r\n"
                "     <ADDRESS.LIST TYPE=\"String\">\r\n      <ADDRESS>%d, Main Road</ADDRESS>\r\n"
                "      <ADDRESS>Kochi</ADDRESS>\r\n     </ADDRESS.LIST>\r\n"
                "     <LEDGSTREGDETAILS.LIST>\r\n      <APPLICABLEFROM TYPE=\"Date\">20230401</APPLICABLEFROM>\r\n"
                "      <GSTREGISTRATIONTYPE TYPE=\"String\">Regular</GSTREGISTRATIONTYPE>\r\n"
                "      <PLACEOFSUPPLY TYPE=\"String\">Kerala</PLACEOFSUPPLY>\r\n"
                "      <GSTIN TYPE=\"String\">32ABCDE%04dF1Z5</GSTIN>\r\n     </LEDGSTREGDETAILS.LIST>\r\n"
                "     <LEDMAILINGDETAILS.LIST>\r\n      <ADDRESS.LIST TYPE=\"String\">\r\n"
                "       <ADDRESS>%d, Main Road</ADDRESS>\r\n       <ADDRESS>Kochi</ADDRESS>\r\n"
                "      </ADDRESS.LIST>\r\n      <APPLICABLEFROM TYPE=\"Date\">20230401</APPLICABLEFROM>\r\n"
                "      <PINCODE TYPE=\"String\">6820%02d</PINCODE>\r\n"
                "      <MAILINGNAME TYPE=\"String\">Customer %06d &amp; Sons</MAILINGNAME>\r\n"
                "      <STATE TYPE=\"String\">Kerala</STATE>\r\n      <COUNTRY TYPE=\"String\">India</COUNTRY>\r\n"
                "     </LEDMAILINGDETAILS.LIST>\r\n"
                "     <BILLALLOCATIONS.LIST>\r\n      <NAME TYPE=\"String\">OB/%d</NAME>\r\n"
                "      <BILLDATE TYPE=\"Date\">20240331</BILLDATE>\r\n"
                "      <BILLCREDITPERIOD JD=\"45412\" P=\"30 Days\">30 Days</BILLCREDITPERIOD>\r\n"
                "      <OPENINGBALANCE TYPE=\"Amount\">%s%d.50</OPENINGBALANCE>\r\n     </BILLALLOCATIONS.LIST>\r\n"
                "    </LEDGER>\r\n",
                i, group, i % 2 ? "-" : "", 1000 + i, i % 3 ? "" : "98470 12345", i % 100000, i, 15 + i % 4 * 15,
                15 + i % 4 * 15, i, i % 10000, i, i % 100, i, i, i % 2 ? "-" : "", 1000 + i);
    }
    out += kFooter;
    return out;
}

std::string toUtf16le(const std::string &utf8)
{
    std::string out;
    // Twice the input plus the mark is an upper bound: one ASCII byte becomes two, while two-,
    // three- and four-byte sequences become two, two and four.
    out.reserve(utf8.size() * 2 + 2);
    out += "\xFF\xFE";
    // Writes the low byte first. The value must fit in 16 bits, which the surrogate split below
    // ensures.
    const auto unit = [&](std::uint32_t u) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    };
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        std::uint32_t cp;
        std::size_t len;
        // The lead byte alone sets the length and how many of its bits count, so the input must be
        // complete, well-formed UTF-8.
        if (b < 0x80) {
            cp = b;
            len = 1;
        } else if (b < 0xE0) {
            cp = b & 0x1F;
            len = 2;
        } else if (b < 0xF0) {
            cp = b & 0x0F;
            len = 3;
        } else {
            cp = b & 0x07;
            len = 4;
        }
        // Each following byte adds six bits. The rupee sign E2 82 B9 goes from 0x2 to 0x82 to
        // 0x20B9, and is written as B9 20.
        for (std::size_t k = 1; k < len; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += len;
        // Code points above 0xFFFF need a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose
        // top bits give D83D and low ten bits DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            unit(0xD800 + (cp >> 10));
            unit(0xDC00 + (cp & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return out;
}

} // namespace veltrix::bench
