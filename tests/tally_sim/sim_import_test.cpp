// Imports into the stand-in: create, alter and cancel change the books and the
// counters; refusals change nothing and answer with TallyPrime's line errors.

#include "sim_test_support.h"

using namespace simtest;

namespace {

const std::string kCompany = "Sharma Traders Pvt Ltd";

// A sale in the shape an invoice import takes: party and tax as ledger lines,
// the item with its sales ledger as allocation.
std::string sale(const std::string &date, const std::string &number, const std::string &narration,
                 const std::string &party = "Cash", const std::string &tax = "180.00", const std::string &item = "LED Bulb 9W")
{
    std::string v = "<VOUCHER VCHTYPE=\"Sales\" ACTION=\"Create\" OBJVIEW=\"Invoice Voucher View\">";
    // An empty date drops the whole element instead of sending an empty one; the "missing date"
    // refusal relies on this.
    if (!date.empty())
        v += "<DATE>" + date + "</DATE>";
    // The party is fixed at -1180.00 and the goods at 1000.00, so only a tax of 180.00 balances
    // the voucher. Tests pass another tax to unbalance it: 170.00 leaves 10.00 on the debit side.
    v += "<VOUCHERTYPENAME>Sales</VOUCHERTYPENAME><VOUCHERNUMBER>" + number + "</VOUCHERNUMBER><PARTYLEDGERNAME>" + party
         + "</PARTYLEDGERNAME><PERSISTEDVIEW>Invoice Voucher View</PERSISTEDVIEW><ISINVOICE>Yes</ISINVOICE><NARRATION>"
         + narration
         + "</NARRATION>"
           "<LEDGERENTRIES.LIST><LEDGERNAME>"
         + party
         + "</LEDGERNAME><ISDEEMEDPOSITIVE>Yes</ISDEEMEDPOSITIVE>"
           "<ISPARTYLEDGER>Yes</ISPARTYLEDGER><AMOUNT>-1180.00</AMOUNT></LEDGERENTRIES.LIST>"
           "<LEDGERENTRIES.LIST><LEDGERNAME>Output IGST</LEDGERNAME><ISDEEMEDPOSITIVE>No</ISDEEMEDPOSITIVE><AMOUNT>"
         + tax
         + "</AMOUNT></LEDGERENTRIES.LIST>"
           "<ALLINVENTORYENTRIES.LIST><STOCKITEMNAME>"
         + item
         + "</STOCKITEMNAME><ISDEEMEDPOSITIVE>No</ISDEEMEDPOSITIVE>"
           "<RATE>500.00/Nos</RATE><AMOUNT>1000.00</AMOUNT><ACTUALQTY> 2 Nos</ACTUALQTY><BILLEDQTY> 2 Nos</BILLEDQTY>"
           "<ACCOUNTINGALLOCATIONS.LIST><LEDGERNAME>Sales @ 18%</LEDGERNAME><ISDEEMEDPOSITIVE>No</ISDEEMEDPOSITIVE>"
           "<AMOUNT>1000.00</AMOUNT></ACCOUNTINGALLOCATIONS.LIST></ALLINVENTORYENTRIES.LIST></VOUCHER>";
    return v;
}

// Names the voucher to cancel by type, date and number in attributes alone, with the date in the
// long form "5-Apr-2024" rather than the digits that sale takes. The narration replaces the
// voucher's own.
std::string cancel(const std::string &longDate, const std::string &number, const std::string &narration)
{
    return "<VOUCHER DATE=\"" + longDate + "\" TAGNAME=\"Voucher Number\" TAGVALUE=\"" + number
           + "\" VCHTYPE=\"Sales\" ACTION=\"Cancel\"><NARRATION>" + narration + "</NARRATION></VOUCHER>";
}

struct Result {
    int created = 0, altered = 0, cancelled = 0, errors = 0, exceptions = 0;
    // Kept as text so that a refusal's "0" and a created voucher's ID compare exactly as they were
    // sent.
    std::string lastVchId;
    std::vector<std::string> lineErrors;
};

class SimImports : public SimTest {
protected:
    Result import(const std::string &vouchers, const std::string &company = kCompany)
    {
        // The document owns the nodes read below, so it has to live until their texts are copied
        // into the Result.
        auto doc = parse(post(importEnvelope(company, vouchers)));
        // EXPECT rather than ASSERT, because gtest's fatal checks cannot be used in a function
        // that returns a value. With no such node the test is marked failed and the counters below
        // read as 0.
        pugi::xml_node result = doc->select_node("//IMPORTRESULT").node();
        EXPECT_TRUE(result);
        auto number = [&](const char *tag) { return std::atoi(text(result.child(tag)).c_str()); };
        // Positional: the order must follow the declaration order of the fields in Result.
        Result r{number("CREATED"),
                 number("ALTERED"),
                 number("CANCELLED"),
                 number("ERRORS"),
                 number("EXCEPTIONS"),
                 text(result.child("LASTVCHID")),
                 {}};
        for (pugi::xpath_node e : doc->select_nodes("//LINEERROR"))
            r.lineErrors.push_back(text(e.node()));
        return r;
    }

    std::int64_t altVchId()
    {
        // Reads the first company, while imports address theirs by name; the counter checks work
        // only as long as kCompany names that first company.
        return sim.read([](const Books &b) { return b.companies[0]->altVchId; });
    }

    // The books' view of the vouchers whose narration holds `marker`.
    nlohmann::json byMarker(const std::string &marker)
    {
        // Goes to the control port, not the port that takes imports. The encoding matters here:
        // "[M1]" becomes "%5BM1%5D".
        auto res = control->Get(("/companies/" + pathSegment(kCompany) + "/vouchers?marker=" + pathSegment(marker)).c_str());
        EXPECT_TRUE(res);
        // A failed request becomes an empty object, so the caller sees a failed comparison and not
        // a parse exception from an empty body.
        return nlohmann::json::parse(res ? res->body : "{}");
    }
};

TEST_F(SimImports, CreateAlterAndCancelChangeTheBooksAndTheCounters)
{
    const std::int64_t start = altVchId();

    Result created = import(sale("20240405", "APP/7", "Thanks [M1]"));
    EXPECT_EQ(created.created, 1);
    EXPECT_EQ(created.errors, 0);
    EXPECT_TRUE(created.lineErrors.empty());
    nlohmann::json found = byMarker("[M1]");
    // Fatal, because the next line takes the first voucher and the alter below needs its GUID.
    ASSERT_EQ(found["total"], 1);
    nlohmann::json v = found["vouchers"][0];
    // LASTVCHID carries the master ID, which the alter must leave unchanged.
    EXPECT_EQ(created.lastVchId, std::to_string(v["masterId"].get<std::int64_t>()));
    EXPECT_EQ(v["date"], "2024-04-05");
    EXPECT_EQ(v["ledgerEntries"][0]["amount"], -1180.0);
    EXPECT_EQ(v["inventoryEntries"][0]["qty"], 2.0);
    const std::int64_t afterCreate = altVchId();
    EXPECT_GT(afterCreate, start);

    // Alter by REMOTEID: same voucher, new AlterID, new content.
    std::string alter = sale("20240405", "APP/7", "Thanks again [M1]");
    // Puts REMOTEID in front of VCHTYPE; the replaced piece ends in VCHTYPE, so the new text has
    // to repeat it.
    alter.replace(0, std::string("<VOUCHER VCHTYPE").size(),
                  "<VOUCHER REMOTEID=\"" + v["guid"].get<std::string>() + "\" VCHTYPE");
    // 15 is the length of ACTION="Create" with its quotes.
    alter.replace(alter.find("ACTION=\"Create\""), 15, "ACTION=\"Alter\"");
    Result altered = import(alter);
    EXPECT_EQ(altered.altered, 1);
    EXPECT_EQ(altered.lastVchId, created.lastVchId);
    nlohmann::json after = byMarker("[M1]")["vouchers"][0];
    EXPECT_EQ(after["narration"], "Thanks again [M1]");
    EXPECT_EQ(after["masterId"], v["masterId"]);
    EXPECT_GT(after["alterId"].get<std::int64_t>(), v["alterId"].get<std::int64_t>());
    EXPECT_GT(altVchId(), afterCreate);

    // Cancel by type, date and number: the voucher stays, its entries go.
    Result cancelled = import(cancel("5-Apr-2024", "APP/7", "Cancelled [M1]"));
    EXPECT_EQ(cancelled.cancelled, 1);
    EXPECT_EQ(cancelled.errors, 0);
    // The lookup goes by narration, so the cancel's text had to carry [M1] as well for the voucher
    // to be found here.
    nlohmann::json gone = byMarker("[M1]")["vouchers"][0];
    EXPECT_EQ(gone["cancelled"], true);
    EXPECT_TRUE(gone["ledgerEntries"].empty());
    EXPECT_EQ(gone["narration"], "Cancelled [M1]");

    // The alter counts as an import, which makes two with the create; the cancel has its own
    // count.
    EXPECT_EQ(sim.requestCount("import"), 2);
    EXPECT_EQ(sim.requestCount("cancel"), 1);
}

TEST_F(SimImports, RefusalsAnswerWithLineErrorsAndChangeNothing)
{
    struct Row {
        const char *what;
        std::string vouchers;
        std::string error;
    };
    std::string unknownAlter = sale("20240405", "APP/8", "x");
    unknownAlter.replace(0, std::string("<VOUCHER VCHTYPE").size(), "<VOUCHER REMOTEID=\"no-such-guid\" VCHTYPE");
    unknownAlter.replace(unknownAlter.find("ACTION=\"Create\""), 15, "ACTION=\"Alter\"");
    std::string unknownType = sale("20240405", "APP/9", "x");
    // Changes only the element (22 characters with its opening tag); the VCHTYPE attribute still
    // says Sales. The error naming Bogus shows that the element decides.
    unknownType.replace(unknownType.find("<VOUCHERTYPENAME>Sales"), 22, "<VOUCHERTYPENAME>Bogus");
    // The unbalanced row adds up to 1,180.00 debit against 1,000.00 + 170.00 = 1,170.00 credit.
    // Expected errors are in plain text because the XML parser has already decoded the entities.
    const Row rows[] = {
        {"unknown ledger", sale("20240405", "A/1", "x", "Nobody &amp; Sons"), "Ledger 'Nobody & Sons' does not exist!"},
        {"unknown item", sale("20240405", "A/2", "x", "Cash", "180.00", "Unobtainium"),
         "Stock Item 'Unobtainium' does not exist!"},
        {"unbalanced", sale("20240405", "A/3", "x", "Cash", "170.00"),
         "Voucher totals do not match!\nDr: 1,180.00 Dr  Cr: 1,170.00 Cr  Diff: 10.00 Dr"},
        {"missing date", sale("", "A/4", "x"), "Voucher date is missing!"},
        {"before the books", sale("20200105", "A/5", "x"),
         "Voucher date 5-Jan-2020 is before the Books Beginning date 1-Apr-2022!"},
        {"unknown type", unknownType, "Voucher Type 'Bogus' does not exist!"},
        {"alter of an unknown voucher", unknownAlter, "Voucher with GUID 'no-such-guid' does not exist!"},
        {"cancel of an unknown number", cancel("5-Apr-2024", "NOPE/1", "x"),
         "Sales Voucher No. 'NOPE/1' dated 5-Apr-2024 does not exist!"},
    };
    // Taken once before the loop, so the check after it covers all the rows together.
    const std::int64_t before = altVchId();
    for (const Row &row : rows) {
        Result r = import(row.vouchers);
        EXPECT_EQ(r.created + r.altered + r.cancelled, 0) << row.what;
        EXPECT_EQ(r.errors, 1) << row.what;
        EXPECT_EQ(r.lastVchId, "0") << row.what;
        // Guards the index below; a failure here ends the test and leaves the later rows
        // unchecked.
        ASSERT_EQ(r.lineErrors.size(), 1u) << row.what;
        EXPECT_EQ(r.lineErrors[0], row.error) << row.what;
    }
    EXPECT_EQ(altVchId(), before);
}

TEST_F(SimImports, EachVoucherOfAMessageStandsAlone)
{
    // Both vouchers carry [M2], but the second has 1,001.00 credit against 1,180.00 debit. A total
    // of 1 shows that its refusal neither undid the first voucher nor left a part of itself
    // behind.
    Result r = import(sale("20240406", "B/1", "good [M2]") + sale("20240406", "B/2", "bad [M2]", "Cash", "1.00"));
    EXPECT_EQ(r.created, 1);
    EXPECT_EQ(r.errors, 1);
    EXPECT_EQ(byMarker("[M2]")["total"], 1);
}

TEST_F(SimImports, UnknownCompanyIsRefused)
{
    Result r = import(sale("20240405", "C/1", "x"), "Closed Books &amp; Co");
    EXPECT_EQ(r.created, 0);
    EXPECT_EQ(r.errors, 1);
    ASSERT_EQ(r.lineErrors.size(), 1u);
    EXPECT_EQ(r.lineErrors[0], "Could not set 'SVCurrentCompany' to 'Closed Books & Co'");
}

TEST_F(SimImports, RawAnswerEscapesLikeTallyPrime)
{
    // Skips the XML parser on purpose, since it would decode the very entities under test. The
    // bytes may be UTF-16LE, so they are converted before the search.
    const std::string raw = toUtf8(post(importEnvelope(kCompany, sale("20240405", "D/1", "x", "O&apos;Brien"))));
    EXPECT_NE(raw.find("<LINEERROR>Ledger &apos;O&apos;Brien&apos; does not exist!</LINEERROR>"), std::string::npos) << raw;
    // Includes counters that import() does not read, such as DELETED and COMBINED, so their
    // presence is checked here.
    for (const char *tag : {"CREATED", "ALTERED", "DELETED", "LASTVCHID", "LASTMID", "COMBINED", "IGNORED", "ERRORS",
                            "CANCELLED", "EXCEPTIONS"})
        EXPECT_NE(raw.find(std::string("<") + tag + ">"), std::string::npos) << tag;
}

} // namespace
