#include "features/tally/gateway/tally_import.h"
#include "tally_answer.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace veltrix;
using namespace veltrix::tally_xml;
using veltrix::test::tallyAnswer;

namespace {

const std::string kEnvelopeStart = "<ENVELOPE><HEADER><TALLYREQUEST>Import Data</TALLYREQUEST></HEADER><BODY><IMPORTDATA><REQUESTDESC>"
                                   "<REPORTNAME>Vouchers</REPORTNAME><STATICVARIABLES><SVCURRENTCOMPANY>A &amp; B Traders</SVCURRENTCOMPANY>"
                                   "</STATICVARIABLES></REQUESTDESC><REQUESTDATA><TALLYMESSAGE xmlns:UDF=\"TallyUDF\">";
const std::string kEnvelopeEnd = "</TALLYMESSAGE></REQUESTDATA></IMPORTDATA></BODY></ENVELOPE>";

TallyOutboxVoucher salesInvoice()
{
    TallyOutboxVoucher v;
    v.voucherType = "Sales";
    v.baseType = "Sales";
    v.date = "2024-04-05";
    v.number = "INV/7";
    v.party = "Acme & Co";
    v.narration = "Thanks";
    v.entries = {{"Acme & Co", 1180, {{"INV/7", "New Ref", 30, 1180}}}, {"Output IGST", -180, {}}};
    v.items = {{"Widget", 2, "Nos", 500, 1000, "Sales"}};
    return v;
}

std::string voucherElementOf(const std::string &request)
{
    const std::size_t start = request.find("<VOUCHER");
    const std::size_t end = request.rfind("</VOUCHER>");
    return start == std::string::npos || end == std::string::npos ? request : request.substr(start, end + 10 - start);
}

} // namespace

TEST(TallyImport, SalesInvoiceIsTheExactText)
{
    EXPECT_EQ(importVoucherRequest("A & B Traders", salesInvoice(), "create", "M1", std::nullopt),
              kEnvelopeStart
                  + "<VOUCHER VCHTYPE=\"Sales\" ACTION=\"Create\" OBJVIEW=\"Invoice Voucher View\">"
                    "<DATE>20240405</DATE><VOUCHERTYPENAME>Sales</VOUCHERTYPENAME><VOUCHERNUMBER>INV/7</VOUCHERNUMBER>"
                    "<PARTYLEDGERNAME>Acme &amp; Co</PARTYLEDGERNAME><PERSISTEDVIEW>Invoice Voucher View</PERSISTEDVIEW>"
                    "<ISINVOICE>Yes</ISINVOICE><NARRATION>Thanks [M1]</NARRATION>"
                    "<LEDGERENTRIES.LIST><LEDGERNAME>Acme &amp; Co</LEDGERNAME><ISDEEMEDPOSITIVE>Yes</ISDEEMEDPOSITIVE>"
                    "<ISPARTYLEDGER>Yes</ISPARTYLEDGER><AMOUNT>-1180.00</AMOUNT>"
                    "<BILLALLOCATIONS.LIST><NAME>INV/7</NAME><BILLTYPE>New Ref</BILLTYPE>"
                    "<BILLCREDITPERIOD>30 Days</BILLCREDITPERIOD><AMOUNT>-1180.00</AMOUNT></BILLALLOCATIONS.LIST>"
                    "</LEDGERENTRIES.LIST>"
                    "<LEDGERENTRIES.LIST><LEDGERNAME>Output IGST</LEDGERNAME><ISDEEMEDPOSITIVE>No</ISDEEMEDPOSITIVE>"
                    "<AMOUNT>180.00</AMOUNT></LEDGERENTRIES.LIST>"
                    "<ALLINVENTORYENTRIES.LIST><STOCKITEMNAME>Widget</STOCKITEMNAME><ISDEEMEDPOSITIVE>No</ISDEEMEDPOSITIVE>"
                    "<RATE>500.00/Nos</RATE><AMOUNT>1000.00</AMOUNT><ACTUALQTY> 2 Nos</ACTUALQTY>"
                    "<BILLEDQTY> 2 Nos</BILLEDQTY><ACCOUNTINGALLOCATIONS.LIST><LEDGERNAME>Sales</LEDGERNAME>"
                    "<ISDEEMEDPOSITIVE>No</ISDEEMEDPOSITIVE><AMOUNT>1000.00</AMOUNT></ACCOUNTINGALLOCATIONS.LIST>"
                    "</ALLINVENTORYENTRIES.LIST></VOUCHER>"
                  + kEnvelopeEnd);
}

TEST(TallyImport, PurchaseBooksStockLinesAsDebits)
{
    TallyOutboxVoucher v = salesInvoice();
    v.voucherType = "Purchase";
    v.baseType = "Purchase";
    v.items = {{"Widget", 2.5, "kg", 400, 1000, "Purchase"}, {"Bolt", 3.0, "Nos", 10, 30, "Purchase"}};
    const std::string element = voucherElementOf(importVoucherRequest("A & B Traders", v, "create", "M1", std::nullopt));
    EXPECT_NE(element.find("<ALLINVENTORYENTRIES.LIST><STOCKITEMNAME>Widget</STOCKITEMNAME>"
                           "<ISDEEMEDPOSITIVE>Yes</ISDEEMEDPOSITIVE><RATE>400.00/kg</RATE><AMOUNT>-1000.00</AMOUNT>"
                           "<ACTUALQTY> 2.5 kg</ACTUALQTY><BILLEDQTY> 2.5 kg</BILLEDQTY><ACCOUNTINGALLOCATIONS.LIST>"
                           "<LEDGERNAME>Purchase</LEDGERNAME><ISDEEMEDPOSITIVE>Yes</ISDEEMEDPOSITIVE>"
                           "<AMOUNT>-1000.00</AMOUNT></ACCOUNTINGALLOCATIONS.LIST></ALLINVENTORYENTRIES.LIST>"),
              std::string::npos)
        << element;
    EXPECT_NE(element.find("<ACTUALQTY> 3 Nos</ACTUALQTY>"), std::string::npos) << element;
}

TEST(TallyImport, VoucherAttributesByActionAndKind)
{
    TallyOutboxVoucher payment;
    payment.voucherType = "Payment";
    payment.baseType = "Payment";
    payment.date = "2024-04-05";
    payment.entries = {{"Rent", 500, {}}, {"Cash", -500, {}}};
    TallyOutboxVoucher journal = payment;
    journal.voucherType = journal.baseType = "Journal";
    TallyOutboxVoucher contra = payment;
    contra.voucherType = contra.baseType = "Contra";

    const struct {
        const char *name;
        TallyOutboxVoucher voucher;
        const char *action;
        std::optional<std::string> guid;
        const char *start;
    } rows[] = {
        {"sale created", salesInvoice(), "create", std::nullopt,
         "<VOUCHER VCHTYPE=\"Sales\" ACTION=\"Create\" OBJVIEW=\"Invoice Voucher View\"><DATE>"},
        {"sale altered by GUID", salesInvoice(), "alter", "g-\"1\"",
         "<VOUCHER REMOTEID=\"g-&quot;1&quot;\" VCHTYPE=\"Sales\" ACTION=\"Alter\" OBJVIEW=\"Invoice Voucher View\">"},
        {"altered without GUID", salesInvoice(), "alter", std::nullopt,
         "<VOUCHER VCHTYPE=\"Sales\" ACTION=\"Alter\" OBJVIEW=\"Invoice Voucher View\">"},
        {"any other action creates", salesInvoice(), "Alter", "g-1",
         "<VOUCHER VCHTYPE=\"Sales\" ACTION=\"Create\" OBJVIEW=\"Invoice Voucher View\">"},
        {"payment", payment, "create", std::nullopt,
         "<VOUCHER VCHTYPE=\"Payment\" ACTION=\"Create\" OBJVIEW=\"Accounting Voucher View\"><DATE>20240405</DATE>"
         "<VOUCHERTYPENAME>Payment</VOUCHERTYPENAME><NARRATION>[M1]</NARRATION><ALLLEDGERENTRIES.LIST>"
         "<LEDGERNAME>Rent</LEDGERNAME><ISDEEMEDPOSITIVE>Yes</ISDEEMEDPOSITIVE><AMOUNT>-500.00</AMOUNT>"
         "</ALLLEDGERENTRIES.LIST><ALLLEDGERENTRIES.LIST><LEDGERNAME>Cash</LEDGERNAME>"
         "<ISDEEMEDPOSITIVE>No</ISDEEMEDPOSITIVE><AMOUNT>500.00</AMOUNT></ALLLEDGERENTRIES.LIST></VOUCHER>"},
        {"journal", journal, "create", std::nullopt, "<VOUCHER VCHTYPE=\"Journal\" ACTION=\"Create\"><DATE>"},
        {"contra", contra, "create", std::nullopt, "<VOUCHER VCHTYPE=\"Contra\" ACTION=\"Create\"><DATE>"},
    };
    for (const auto &row : rows) {
        const std::string element = voucherElementOf(
            importVoucherRequest("A & B Traders", row.voucher, row.action, "M1", row.guid));
        EXPECT_EQ(element.rfind(row.start, 0), 0u) << row.name << ": " << element;
    }
}

TEST(TallyImport, NarrationsAmountsAndEscaping)
{
    TallyOutboxVoucher v = salesInvoice();
    v.voucherType = "S<&>\"";
    v.number = "N<1>";
    v.party = std::nullopt;
    v.reference = "R&D";
    v.narration = "  \"Quoted\" & <b>  ";
    v.entries = {{"Acme & Co", 0.125, {{"B&1", "New\"Ref", std::nullopt, -0.005}}}, {"Zero", 0, {}}};
    v.items = {{"I<1>", 1, "k&g", 0.125, 1000.125, "L>1"}};
    const std::string element = voucherElementOf(importVoucherRequest("A & B Traders", v, "create", "M&1", std::nullopt));
    const std::string expected =
        "<VOUCHER VCHTYPE=\"S&lt;&amp;&gt;&quot;\" ACTION=\"Create\" OBJVIEW=\"Invoice Voucher View\">"
        "<DATE>20240405</DATE><VOUCHERTYPENAME>S&lt;&amp;&gt;&quot;</VOUCHERTYPENAME>"
        "<VOUCHERNUMBER>N&lt;1&gt;</VOUCHERNUMBER><REFERENCE>R&amp;D</REFERENCE>"
        "<PERSISTEDVIEW>Invoice Voucher View</PERSISTEDVIEW><ISINVOICE>Yes</ISINVOICE>"
        "<NARRATION>&quot;Quoted&quot; &amp; &lt;b&gt; [M&amp;1]</NARRATION>"
        "<LEDGERENTRIES.LIST><LEDGERNAME>Acme &amp; Co</LEDGERNAME><ISDEEMEDPOSITIVE>Yes</ISDEEMEDPOSITIVE>"
        "<AMOUNT>-0.13</AMOUNT><BILLALLOCATIONS.LIST><NAME>B&amp;1</NAME><BILLTYPE>New&quot;Ref</BILLTYPE>"
        "<AMOUNT>0.01</AMOUNT></BILLALLOCATIONS.LIST></LEDGERENTRIES.LIST>"
        "<LEDGERENTRIES.LIST><LEDGERNAME>Zero</LEDGERNAME><ISDEEMEDPOSITIVE>No</ISDEEMEDPOSITIVE>"
        "<AMOUNT>0.00</AMOUNT></LEDGERENTRIES.LIST>"
        "<ALLINVENTORYENTRIES.LIST><STOCKITEMNAME>I&lt;1&gt;</STOCKITEMNAME><ISDEEMEDPOSITIVE>No</ISDEEMEDPOSITIVE>"
        "<RATE>0.13/k&amp;g</RATE><AMOUNT>1000.13</AMOUNT><ACTUALQTY> 1 k&amp;g</ACTUALQTY>"
        "<BILLEDQTY> 1 k&amp;g</BILLEDQTY><ACCOUNTINGALLOCATIONS.LIST><LEDGERNAME>L&gt;1</LEDGERNAME>"
        "<ISDEEMEDPOSITIVE>No</ISDEEMEDPOSITIVE><AMOUNT>1000.13</AMOUNT></ACCOUNTINGALLOCATIONS.LIST>"
        "</ALLINVENTORYENTRIES.LIST></VOUCHER>";
    EXPECT_EQ(element, expected);

    v.narration = "   ";
    EXPECT_NE(importVoucherRequest("C", v, "create", "M1", std::nullopt).find("<NARRATION>[M1]</NARRATION>"),
              std::string::npos);
}

TEST(TallyImport, CancelIsTheExactText)
{
    TallyOutboxVoucher v = salesInvoice();
    EXPECT_EQ(cancelVoucherRequest("A & B Traders", v, "M1"),
              kEnvelopeStart
                  + "<VOUCHER DATE=\"5-Apr-2024\" TAGNAME=\"Voucher Number\" TAGVALUE=\"INV/7\" VCHTYPE=\"Sales\" "
                    "ACTION=\"Cancel\"><NARRATION>Thanks [M1]</NARRATION></VOUCHER>"
                  + kEnvelopeEnd);
    v.number = std::nullopt;
    v.narration = std::nullopt;
    v.date = "5th April";
    EXPECT_EQ(voucherElementOf(cancelVoucherRequest("A & B Traders", v, "M1")),
              "<VOUCHER DATE=\"5th April\" TAGNAME=\"Voucher Number\" TAGVALUE=\"\" VCHTYPE=\"Sales\" "
              "ACTION=\"Cancel\"><NARRATION>[M1]</NARRATION></VOUCHER>");
}

TEST(TallyImport, LongDates)
{
    EXPECT_EQ(tallyLongDate("2024-04-05"), "5-Apr-2024");
    EXPECT_EQ(tallyLongDate("2023-12-31"), "31-Dec-2023");
    EXPECT_EQ(tallyLongDate("2025-01-10"), "10-Jan-2025");
    for (const char *bad : {"2024-13-01", "2024-4-5", "", "2024-04-0x", "20240405"})
        EXPECT_THROW(tallyLongDate(bad), std::invalid_argument) << bad;
}

TEST(TallyImport, FindByMarkerIsTheExactText)
{
    EXPECT_EQ(findByMarkerRequest("A & B Traders", "2024-04-05", "2024-04-05", "ob_7f3a"),
              "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Collection</TYPE>"
              "<ID>KivMarker</ID></HEADER><BODY><DESC><STATICVARIABLES><SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT>"
              "<SVCURRENTCOMPANY>A &amp; B Traders</SVCURRENTCOMPANY><SVFROMDATE TYPE=\"Date\">20240405</SVFROMDATE>"
              "<SVTODATE TYPE=\"Date\">20240405</SVTODATE></STATICVARIABLES><TDL><TDLMESSAGE>"
              "<COLLECTION NAME=\"KivMarker\" ISMODIFY=\"No\"><TYPE>Voucher</TYPE>"
              "<FETCH>GUID, MASTERID, NARRATION, ISCANCELLED</FETCH><FILTER>KivHasMarker</FILTER></COLLECTION>"
              "<SYSTEM TYPE=\"Formulae\" NAME=\"KivHasMarker\">$Narration Contains \"ob_7f3a\"</SYSTEM>"
              "</TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>");
}

TEST(TallyImport, OnlyMarkersThatCannotMatchEverythingAreSearchable)
{
    EXPECT_TRUE(isSearchableMarker("ob_7f3a"));
    EXPECT_TRUE(isSearchableMarker("vx-12 ab"));
    EXPECT_FALSE(isSearchableMarker(""));
    EXPECT_FALSE(isSearchableMarker(" \t"));
    // Would read: $Narration Contains "x" OR "1" = "1"
    EXPECT_FALSE(isSearchableMarker("x\" OR \"1\" = \"1"));
    EXPECT_FALSE(isSearchableMarker("\""));
}

TEST(TallyImport, ImportAnswers)
{
    const struct {
        const char *name;
        const char *answer;
        TallyImportResult expected;
    } rows[] = {
        {"created",
         "<RESPONSE><CREATED>1</CREATED><ALTERED>0</ALTERED><DELETED>0</DELETED><LASTVCHID> 2345\n</LASTVCHID>"
         "<LASTMID>0</LASTMID><COMBINED>0</COMBINED><IGNORED>0</IGNORED><ERRORS>0</ERRORS>"
         "<CANCELLED>0</CANCELLED><EXCEPTIONS>0</EXCEPTIONS></RESPONSE>",
         {1, 0, 0, 0, 0, "2345", {}}},
        {"no voucher id", "<RESPONSE><ALTERED> 1 </ALTERED><LASTVCHID>0</LASTVCHID></RESPONSE>", {0, 1, 0, 0, 0, {}, {}}},
        {"line errors",
         "<RESPONSE><LINEERROR>Ledger &quot;Sales &amp; Service&quot; does\r\n   not exist!</LINEERROR>"
         "<LINEERROR>  \n </LINEERROR><LINEERROR>Voucher totals do not match!</LINEERROR>"
         "<CREATED>0</CREATED><ERRORS>1</ERRORS></RESPONSE>",
         {0, 0, 0, 1, 0, {}, {"Ledger \"Sales & Service\" does not exist!", "Voucher totals do not match!"}}},
        {"entities in order", "<LINEERROR>&apos;a&apos; &amp;lt; b</LINEERROR>", {0, 0, 0, 0, 0, {}, {"'a' &lt; b"}}},
        {"created with a line error and exceptions",
         "<ENVELOPE><BODY><DATA><IMPORTRESULT><CREATED>1</CREATED><CANCELLED>-1</CANCELLED><EXCEPTIONS>2</EXCEPTIONS>"
         "<LINEERROR>Could not find\tthe voucher</LINEERROR></IMPORTRESULT></DATA></BODY></ENVELOPE>",
         {1, 0, -1, 0, 2, {}, {"Could not find the voucher"}}},
        {"first readable counter", "<CREATED>x</CREATED><CREATED>3</CREATED><CREATED>4</CREATED>", {3, 0, 0, 0, 0, {}, {}}},
        {"unreadable counter", "<ERRORS>99999999999999999999</ERRORS>", {0, 0, 0, 0, 0, {}, {}}},
        {"not XML at all", "Tally is busy", {0, 0, 0, 0, 0, {}, {}}},
        {"unclosed line error", "<LINEERROR>half", {0, 0, 0, 0, 0, {}, {}}},
    };
    for (const auto &row : rows) {
        const TallyImportResult r = parseImportResult(row.answer);
        EXPECT_EQ(r.created, row.expected.created) << row.name;
        EXPECT_EQ(r.altered, row.expected.altered) << row.name;
        EXPECT_EQ(r.cancelled, row.expected.cancelled) << row.name;
        EXPECT_EQ(r.errors, row.expected.errors) << row.name;
        EXPECT_EQ(r.exceptions, row.expected.exceptions) << row.name;
        EXPECT_EQ(r.lastVchId, row.expected.lastVchId) << row.name;
        EXPECT_EQ(r.lineErrors, row.expected.lineErrors) << row.name;
    }
}

TEST(TallyImport, OnlyAWholeAnswerSaysWhatTallyDid)
{
    const struct {
        const char *name;
        std::string answer;
        bool whole;
    } rows[] = {
        {"envelope",
         "<ENVELOPE><HEADER><VERSION>1</VERSION></HEADER><BODY><DATA><IMPORTRESULT><CREATED>1</CREATED>"
         "</IMPORTRESULT></DATA></BODY></ENVELOPE>",
         true},
        {"with declaration, mark and blanks", "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<ENVELOPE>\r\n</ENVELOPE>\r\n", true},
        {"response", "<RESPONSE>Unknown Request, cannot be processed</RESPONSE>", true},
        {"response with counters", "<RESPONSE><CREATED>0</CREATED><ERRORS>1</ERRORS></RESPONSE>\n", true},
        {"cut off", "<ENVELOPE><HEADER><VERSION>1</VERSION></HEADER><BODY><DATA><IMPORTRESULT><CREATED>1</CRE", false},
        {"cut after the result", "<ENVELOPE><BODY><DATA><IMPORTRESULT><CREATED>1</CREATED></IMPORTRESULT></DATA>", false},
        {"html page", "<!DOCTYPE html>\r\n<html><body><h1>Welcome</h1></body></html>", false},
        {"noise", std::string("\x8f\x01<\xff\x00zz", 7), false},
        {"empty", "", false},
        {"another root", "<ENVELOPES></ENVELOPES>", false},
        {"root named only at the end", "junk</ENVELOPE>", false},
    };
    for (const auto &row : rows)
        EXPECT_EQ(isWholeImportAnswer(row.answer), row.whole) << row.name;
}

TEST(TallyImport, FoundByMarkerNeedsARealVoucher)
{
    const struct {
        const char *name;
        const char *collection;
        FoundByMarker expected;
    } rows[] = {
        {"only the header's count of vouchers", "", {false, std::nullopt}},
        {"an empty voucher", "<VOUCHER><GUID> </GUID><MASTERID></MASTERID></VOUCHER>", {false, std::nullopt}},
        {"a voucher without master id", "<VOUCHER><GUID>g-1</GUID></VOUCHER>", {true, std::nullopt}},
        {"the first voucher with a master id",
         "<VOUCHER><GUID>g-1</GUID><MASTERID> </MASTERID></VOUCHER><VOUCHER><MASTERID> 77 </MASTERID></VOUCHER>"
         "<VOUCHER><GUID>g-3</GUID><MASTERID>78</MASTERID></VOUCHER>",
         {true, "77"}},
    };
    for (const auto &row : rows)
        EXPECT_EQ(parseFoundByMarker(tallyAnswer(row.collection)), row.expected) << row.name;
}
