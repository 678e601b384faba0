/*
 * Compares the export requests, character by character, with the XML they should produce. Each
 * builder takes the company name, and some also a date range or the last alter id already known,
 * and returns a whole envelope as one string. The table runs every builder once with ordinary
 * input, and vouchersRequest twice, with and without its filter. A second test then feeds all of
 * them a company name full of markup characters. No XML is parsed here, so even a change in
 * spacing or attribute order fails.
 */
#include "features/tally/gateway/tally_requests.h"

#include <gtest/gtest.h>

using namespace veltrix::tally_xml;

namespace {

// Pairs what a builder returned with the literal it must equal. To cover a new request, add a row
// to kRequests and also add the builder to the list in the escaping test, because the two are kept
// separately.
struct RequestCase {
    // Used only to label a failure, so the two vouchersRequest rows need different names to be
    // told apart.
    const char *name;
    // Filled while kRequests is initialised, before main and before any test starts. An exception
    // in a builder would therefore end the whole program instead of failing one test.
    std::string actual;
    // Written out in full rather than put together from shared parts, so that a mistake in a
    // common piece cannot hide on both sides. Some names must agree within one text: the ID with
    // the COLLECTION NAME, and the FILTER with the NAME of the SYSTEM formula.
    std::string expected;
};

// The texts TallyPrime receives, whole: one line, attributes in this order, the
// company's ampersand escaped.
const RequestCase kRequests[] = {
    {"groups", groupsRequest("A & B Traders"),
     "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Collection</TYPE>"
     "<ID>KivGroups</ID></HEADER><BODY><DESC><STATICVARIABLES><SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT>"
     "<SVCURRENTCOMPANY>A &amp; B Traders</SVCURRENTCOMPANY></STATICVARIABLES><TDL><TDLMESSAGE>"
     "<COLLECTION NAME=\"KivGroups\" ISMODIFY=\"No\"><TYPE>Group</TYPE><FETCH>NAME, PARENT</FETCH></COLLECTION>"
     "</TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>"},
    {"ledgers", ledgersRequest("A & B Traders"),
     "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Collection</TYPE>"
     "<ID>KivLedgers</ID></HEADER><BODY><DESC><STATICVARIABLES><SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT>"
     "<SVCURRENTCOMPANY>A &amp; B Traders</SVCURRENTCOMPANY></STATICVARIABLES><TDL><TDLMESSAGE>"
     "<COLLECTION NAME=\"KivLedgers\" ISMODIFY=\"No\"><TYPE>Ledger</TYPE><FETCH>NAME, PARENT, OPENINGBALANCE, "
     "LEDGERMOBILE, LEDGERPHONE, EMAIL, PARTYGSTIN, LEDSTATENAME, ADDRESS, PINCODE, BILLCREDITPERIOD, "
     "LEDGSTREGDETAILS, LEDMAILINGDETAILS, BILLALLOCATIONS</FETCH></COLLECTION>"
     "</TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>"},
    {"stockItems", stockItemsRequest("A & B Traders", "2023-04-01", "2024-06-30"),
     "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Collection</TYPE>"
     "<ID>KivStockItems</ID></HEADER><BODY><DESC><STATICVARIABLES><SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT>"
     "<SVCURRENTCOMPANY>A &amp; B Traders</SVCURRENTCOMPANY><SVFROMDATE TYPE=\"Date\">20230401</SVFROMDATE>"
     "<SVTODATE TYPE=\"Date\">20240630</SVTODATE></STATICVARIABLES><TDL><TDLMESSAGE>"
     "<COLLECTION NAME=\"KivStockItems\" ISMODIFY=\"No\"><TYPE>StockItem</TYPE><FETCH>NAME, PARENT, BASEUNITS, "
     "OPENINGBALANCE, OPENINGVALUE, CLOSINGBALANCE, CLOSINGVALUE, GSTDETAILS, HSNDETAILS, HSNCODE</FETCH>"
     "</COLLECTION></TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>"},
    {"stockValue", stockValueRequest("A & B Traders", "2023-04-01", "2024-04-30"),
     "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Collection</TYPE>"
     "<ID>KivStockValue</ID></HEADER><BODY><DESC><STATICVARIABLES><SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT>"
     "<SVCURRENTCOMPANY>A &amp; B Traders</SVCURRENTCOMPANY><SVFROMDATE TYPE=\"Date\">20230401</SVFROMDATE>"
     "<SVTODATE TYPE=\"Date\">20240430</SVTODATE></STATICVARIABLES><TDL><TDLMESSAGE>"
     "<COLLECTION NAME=\"KivStockValue\" ISMODIFY=\"No\"><TYPE>StockItem</TYPE>"
     "<FETCH>NAME, CLOSINGBALANCE, CLOSINGVALUE</FETCH></COLLECTION></TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>"},
    {"voucherTypes", voucherTypesRequest("A & B Traders"),
     "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Collection</TYPE>"
     "<ID>KivVoucherTypes</ID></HEADER><BODY><DESC><STATICVARIABLES><SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT>"
     "<SVCURRENTCOMPANY>A &amp; B Traders</SVCURRENTCOMPANY></STATICVARIABLES><TDL><TDLMESSAGE>"
     "<COLLECTION NAME=\"KivVoucherTypes\" ISMODIFY=\"No\"><TYPE>VoucherType</TYPE><FETCH>NAME, PARENT</FETCH>"
     "</COLLECTION></TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>"},
    {"voucherStubs", voucherStubsRequest("A & B Traders", "2023-04-01", "2025-12-31"),
     "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Collection</TYPE>"
     "<ID>KivVoucherIds</ID></HEADER><BODY><DESC><STATICVARIABLES><SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT>"
     "<SVCURRENTCOMPANY>A &amp; B Traders</SVCURRENTCOMPANY><SVFROMDATE TYPE=\"Date\">20230401</SVFROMDATE>"
     "<SVTODATE TYPE=\"Date\">20251231</SVTODATE></STATICVARIABLES><TDL><TDLMESSAGE>"
     "<COLLECTION NAME=\"KivVoucherIds\" ISMODIFY=\"No\"><TYPE>Voucher</TYPE><FETCH>GUID, ALTERID, DATE</FETCH>"
     "</COLLECTION></TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>"},
    {"vouchersWithoutFilter", vouchersRequest("A & B Traders", "2024-04-01", "2024-04-30", std::nullopt),
     "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Collection</TYPE>"
     "<ID>KivVouchers</ID></HEADER><BODY><DESC><STATICVARIABLES><SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT>"
     "<SVCURRENTCOMPANY>A &amp; B Traders</SVCURRENTCOMPANY><SVFROMDATE TYPE=\"Date\">20240401</SVFROMDATE>"
     "<SVTODATE TYPE=\"Date\">20240430</SVTODATE></STATICVARIABLES><TDL><TDLMESSAGE>"
     "<COLLECTION NAME=\"KivVouchers\" ISMODIFY=\"No\"><TYPE>Voucher</TYPE><FETCH>GUID, ALTERID, DATE, "
     "VOUCHERTYPENAME, VOUCHERNUMBER, PARTYLEDGERNAME, REFERENCE, NARRATION, ISCANCELLED, ISOPTIONAL, "
     "ALLLEDGERENTRIES, LEDGERENTRIES, ALLINVENTORYENTRIES, INVENTORYENTRIES</FETCH></COLLECTION>"
     "</TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>"},
    {"vouchersAlteredAfter", vouchersRequest("A & B Traders", "2024-04-01", "2024-04-30", 1520),
     "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Collection</TYPE>"
     "<ID>KivVouchers</ID></HEADER><BODY><DESC><STATICVARIABLES><SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT>"
     "<SVCURRENTCOMPANY>A &amp; B Traders</SVCURRENTCOMPANY><SVFROMDATE TYPE=\"Date\">20240401</SVFROMDATE>"
     "<SVTODATE TYPE=\"Date\">20240430</SVTODATE></STATICVARIABLES><TDL><TDLMESSAGE>"
     "<COLLECTION NAME=\"KivVouchers\" ISMODIFY=\"No\"><TYPE>Voucher</TYPE><FETCH>GUID, ALTERID, DATE, "
     "VOUCHERTYPENAME, VOUCHERNUMBER, PARTYLEDGERNAME, REFERENCE, NARRATION, ISCANCELLED, ISOPTIONAL, "
     "ALLLEDGERENTRIES, LEDGERENTRIES, ALLINVENTORYENTRIES, INVENTORYENTRIES</FETCH><FILTER>KivChanged</FILTER>"
     "</COLLECTION><SYSTEM TYPE=\"Formulae\" NAME=\"KivChanged\">$AlterID &gt; 1520</SYSTEM>"
     "</TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>"},
};

} // namespace

// Also guards the details a parser test with its own XML would not notice. A field missing from a
// FETCH list fails here. Dates go in as 2023-04-01 and come out as 20230401. With an alter id of
// 1520 the voucher request gains both a FILTER and the formula "$AlterID &gt; 1520"; with nullopt
// it has neither.
TEST(TallyRequests, EachExportIsTheExactText)
{
    // EXPECT_EQ rather than ASSERT_EQ lets the remaining requests be checked after a mismatch, so
    // one run shows every request that a shared change has altered.
    for (const RequestCase &c : kRequests)
        EXPECT_EQ(c.actual, c.expected) << c.name;
}

// Works with searches instead of whole texts, so it stays valid when a FETCH list or a collection
// changes, as long as the company name is still written into SVCURRENTCOMPANY.
TEST(TallyRequests, CompanyNamesAreEscapedEverywhere)
{
    // Holds both angle brackets, an ampersand, double quotes and an apostrophe. An unescaped
    // bracket or ampersand would break the envelope or change its structure.
    const std::string company = "<Tom & \"Jerry's\">";
    // The apostrophe stays as it is; the other four kinds of character become entities. The
    // surrounding tags are part of the search text, so the name must fill the element exactly,
    // with no blanks added.
    const std::string escaped = "<SVCURRENTCOMPANY>&lt;Tom &amp; &quot;Jerry's&quot;&gt;</SVCURRENTCOMPANY>";
    // Builds all requests up front, with any valid dates, since only the company name matters
    // here. The 7 selects the voucher request with the filter, the longer of its two forms.
    for (const std::string &request :
         {groupsRequest(company), ledgersRequest(company), stockItemsRequest(company, "2024-04-01", "2024-04-30"),
          stockValueRequest(company, "2024-04-01", "2024-04-30"), voucherTypesRequest(company),
          voucherStubsRequest(company, "2024-04-01", "2024-04-30"),
          vouchersRequest(company, "2024-04-01", "2024-04-30", 7)}) {
        // Shows that the escaped name is there. On failure the whole request is printed, as the
        // search result alone would say nothing useful.
        EXPECT_NE(request.find(escaped), std::string::npos) << request;
        // Shows that the raw name is nowhere else in the text, which the check above cannot tell.
        // The escaped form does not trigger it: "Tom &amp; " has no blank straight after the
        // ampersand.
        EXPECT_EQ(request.find("Tom & "), std::string::npos) << request;
    }
}
