/*
 * Checks how parseVouchers and parseVoucherStubs turn an answer's XML into records. Small builders
 * assemble voucher, ledger, stock and allocation elements as strings, tallyAnswer turns them into
 * a document, and the tests compare the parsed fields with literal values. Ledger and bill amounts
 * are expected with the sign turned round: -1180.00 in the XML is 1180 in the record. The tests
 * share no state, so each one can be read and changed alone.
 */
#include "features/tally/gateway/tally_voucher_parsers.h"
#include "tally_answer.h"

#include <gtest/gtest.h>

using namespace veltrix;
using namespace veltrix::tally_xml;
using veltrix::test::tallyAnswer;

namespace {

// One voucher with the given inner XML after its GUID and DATE.
std::string voucher(const std::string &inner, const std::string &guid = "g-1", const std::string &date = "20240401")
{
    // VCHTYPE is Sales on every voucher built here, and the header test relies on that for its
    // voucher with an empty type name. The inner text goes in unescaped, so callers must pass
    // well-formed XML and write ampersands as entities.
    return R"(<VOUCHER REMOTEID="r" VCHKEY="k" VCHTYPE="Sales" ACTION="Create" OBJVIEW="Invoice Voucher View">)"
           "<DATE TYPE=\"Date\">"
           + date + "</DATE><GUID TYPE=\"String\">" + guid + "</GUID>" + inner + "</VOUCHER>";
}

// ISDEEMEDPOSITIVE stays No for negative and positive amounts alike, so the expected signs follow
// from AMOUNT alone. The tag chooses between the two spellings of the ledger list.
std::string ledgerLine(const std::string &ledger, const std::string &amount, const std::string &tag = "LEDGERENTRIES.LIST")
{
    return "<" + tag + "><LEDGERNAME>" + ledger
           + "</LEDGERNAME><ISDEEMEDPOSITIVE TYPE=\"Logical\">No</ISDEEMEDPOSITIVE>"
             "<AMOUNT TYPE=\"Amount\">"
           + amount + "</AMOUNT></" + tag + ">";
}

// The line's own 1000.00 is fixed whatever the allocations add up to. Rows with an allocation of
// -0.20 or -0.60 therefore show that balancing uses the allocation amounts and not the stock
// amount.
std::string stockLine(const std::string &allocations)
{
    return "<ALLINVENTORYENTRIES.LIST><STOCKITEMNAME>Widget</STOCKITEMNAME><RATE>500.00/Nos</RATE>"
           "<AMOUNT>1000.00</AMOUNT><ACTUALQTY> 2 Nos</ACTUALQTY><BILLEDQTY> 2 Nos</BILLEDQTY>"
           + allocations + "</ALLINVENTORYENTRIES.LIST>";
}

std::string allocation(const std::string &ledger, const std::string &amount)
{
    return "<ACCOUNTINGALLOCATIONS.LIST><LEDGERNAME>" + ledger + "</LEDGERNAME><AMOUNT>" + amount
           + "</AMOUNT></ACCOUNTINGALLOCATIONS.LIST>";
}

std::vector<TallyVoucher> parse(const std::string &collection, const ParentMap &types = {})
{
    return parseVouchers(tallyAnswer(collection), types);
}

// Pairs compare in order and with exact doubles, so a test fails on a changed order as well as on
// an amount that is not rounded to the cent.
std::vector<std::pair<std::string, double>> entriesOf(const TallyVoucher &v)
{
    std::vector<std::pair<std::string, double>> out;
    for (const TallyEntry &e : v.entries)
        out.emplace_back(e.ledger, e.amount);
    return out;
}

using Entries = std::vector<std::pair<std::string, double>>;

} // namespace

// The ledger lines are used alone if they balance; otherwise the allocation lines are added. In
// the first row -1180 + 180 leaves -1000, and the allocation's 1000 closes it. In the second the
// ledger lines already sum to zero, and adding Sales again would count it twice. A difference of
// 0.4 still passes as balanced while 0.6 does not, and then the allocations stay even though they
// widen the gap to 1.2.
TEST(TallyVouchers, LedgerLinesOrAllocationLinesWhicheverBalances)
{
    const struct {
        const char *name;
        std::string inner;
        // Ledger lines come first in their own order, and an allocation line that is used comes
        // last.
        Entries expected;
    } rows[] = {
        {"sales ledger only in the stock line's allocation",
         ledgerLine("Party", "-1180.00") + ledgerLine("Output IGST", "180.00") + stockLine(allocation("Sales", "1000.00")),
         {{"Party", 1180}, {"Output IGST", -180}, {"Sales", -1000}}},
        {"sales ledger also among the ledger lines",
         ledgerLine("Party", "-1180.00") + ledgerLine("Sales", "1000.00") + ledgerLine("Output IGST", "180.00")
             + stockLine(allocation("Sales", "1000.00")),
         {{"Party", 1180}, {"Sales", -1000}, {"Output IGST", -180}}},
        {"ledger lines 0.4 off, candidate 0.6 off",
         ledgerLine("Party", "-100.40") + ledgerLine("Round", "100.00") + stockLine(allocation("Sales", "-0.20")),
         {{"Party", 100.4}, {"Round", -100}}},
        {"ledger lines 0.6 off keep the candidate",
         ledgerLine("Party", "-100.60") + ledgerLine("Round", "100.00") + stockLine(allocation("Sales", "-0.60")),
         {{"Party", 100.6}, {"Round", -100}, {"Sales", 0.6}}},
        {"no allocation lines", ledgerLine("Party", "-5.00"), {{"Party", 5}}},
        {"lines without a ledger name are left out",
         ledgerLine("", "-5.00") + ledgerLine("Cash", "5.00") + stockLine(allocation("", "7.00")),
         {{"Cash", -5}}},
        {"the ALL form wins when both are present",
         ledgerLine("Old", "-1.00") + ledgerLine("Cash", "-2.00", "ALLLEDGERENTRIES.LIST")
             + ledgerLine("Bank", "2.00", "ALLLEDGERENTRIES.LIST"),
         {{"Cash", 2}, {"Bank", -2}}},
        {"entries are rounded to cents", ledgerLine("Party", "-1234.5678"), {{"Party", 1234.57}}},
    };
    for (const auto &row : rows) {
        const std::vector<TallyVoucher> vouchers = parse(voucher(row.inner));
        // This has to stop the test, since the next line reads the first voucher. It also ends the
        // remaining rows, so the name tells which row was reached.
        ASSERT_EQ(vouchers.size(), 1u) << row.name;
        EXPECT_EQ(entriesOf(vouchers[0]), row.expected) << row.name;
    }
}

// Bills are collected from a ledger line even if the line has no ledger name and so gives no
// entry. Those under a stock line's accounting allocation are not collected, which leaves three of
// the four.
TEST(TallyVouchers, BillAllocationsOfEveryLedgerLine)
{
    const std::string bills = R"(
<LEDGERENTRIES.LIST><LEDGERNAME>Party</LEDGERNAME><AMOUNT>-1234.5678</AMOUNT>
 <BILLALLOCATIONS.LIST><NAME>INV/7</NAME><BILLCREDITPERIOD JD="1" P="45 Days">45 Days</BILLCREDITPERIOD><AMOUNT>-1234.5678</AMOUNT></BILLALLOCATIONS.LIST>
 <BILLALLOCATIONS.LIST><NAME></NAME><BILLTYPE>Advance</BILLTYPE><AMOUNT>10.00 Cr</AMOUNT></BILLALLOCATIONS.LIST>
</LEDGERENTRIES.LIST>
<LEDGERENTRIES.LIST><LEDGERNAME></LEDGERNAME><AMOUNT>1.00</AMOUNT>
 <BILLALLOCATIONS.LIST><NAME>Orphan</NAME><BILLTYPE>Agst Ref</BILLTYPE><BILLCREDITPERIOD>15-Apr-2024</BILLCREDITPERIOD><AMOUNT>1.00</AMOUNT></BILLALLOCATIONS.LIST>
</LEDGERENTRIES.LIST>
<ALLINVENTORYENTRIES.LIST><STOCKITEMNAME>Widget</STOCKITEMNAME>
 <ACCOUNTINGALLOCATIONS.LIST><LEDGERNAME>Sales</LEDGERNAME><AMOUNT>1.00</AMOUNT>
  <BILLALLOCATIONS.LIST><NAME>Not read</NAME></BILLALLOCATIONS.LIST></ACCOUNTINGALLOCATIONS.LIST>
</ALLINVENTORYENTRIES.LIST>)";
    const std::vector<TallyVoucher> vouchers = parse(voucher(bills));
    ASSERT_EQ(vouchers.size(), 1u);
    const auto &b = vouchers[0].bills;
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(b[0].ledger, "Party");
    EXPECT_EQ(b[0].name, "INV/7");
    // The first bill has no BILLTYPE element, and New Ref is the default.
    EXPECT_EQ(b[0].type, "New Ref");
    EXPECT_EQ(b[0].creditDays, 45);
    EXPECT_EQ(b[0].amount, 1234.5678); // not rounded
    EXPECT_EQ(b[1].name, "");
    EXPECT_EQ(b[1].type, "Advance");
    // The text 10.00 Cr becomes -10: credit is negative in the records, as it is for ledger
    // entries.
    EXPECT_EQ(b[1].amount, -10);
    EXPECT_EQ(b[2].ledger, "");
    EXPECT_EQ(b[2].type, "Agst Ref");
    // The credit period here is the date 15-Apr-2024, which gives no number of days, unlike the
    // text 45 Days above.
    EXPECT_EQ(b[2].creditDays, std::nullopt);
}

// Quantities, rates and amounts come out without a sign, whatever the XML holds. Only the ALL form
// of the inventory list is read, and a line whose item name is blank is dropped, so two of the
// four lines remain.
TEST(TallyVouchers, StockLinesCarrySizes)
{
    const std::string lines = R"(
<INVENTORYENTRIES.LIST><STOCKITEMNAME>Ignored</STOCKITEMNAME></INVENTORYENTRIES.LIST>
<ALLINVENTORYENTRIES.LIST><STOCKITEMNAME>Box</STOCKITEMNAME><ACTUALQTY></ACTUALQTY><BILLEDQTY> -3 Box</BILLEDQTY>
 <RATE>-500.00/Box</RATE><AMOUNT>-1,500.00</AMOUNT></ALLINVENTORYENTRIES.LIST>
<ALLINVENTORYENTRIES.LIST><STOCKITEMNAME>Wire</STOCKITEMNAME><ACTUALQTY>2.5 metre</ACTUALQTY><BILLEDQTY>3 metre</BILLEDQTY></ALLINVENTORYENTRIES.LIST>
<ALLINVENTORYENTRIES.LIST><STOCKITEMNAME> </STOCKITEMNAME><ACTUALQTY>1 Nos</ACTUALQTY></ALLINVENTORYENTRIES.LIST>
)";
    const std::vector<TallyVoucher> vouchers = parse(voucher(lines));
    ASSERT_EQ(vouchers.size(), 1u);
    const auto &items = vouchers[0].items;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].item, "Box");
    // ACTUALQTY is empty, so the billed quantity of -3 Box is used and loses its sign.
    EXPECT_EQ(items[0].qty, 3);
    EXPECT_EQ(items[0].unit, "Box");
    EXPECT_EQ(items[0].rate, 500);
    EXPECT_EQ(items[0].amount, 1500);
    // With both quantities present the actual 2.5 wins over the billed 3.
    EXPECT_EQ(items[1].qty, 2.5);
    EXPECT_EQ(items[1].unit, "metre");
    EXPECT_EQ(items[1].rate, 0);
}

TEST(TallyVouchers, HeaderFieldsFlagsCapsAndBaseTypes)
{
    // Each key is a voucher type and each value its parent. The walk up has to stop at a type that
    // is its own parent, at PRIMARY, at an empty parent and at a name without an entry; the base
    // type is the last real type reached.
    const ParentMap types = {
        {"GST Sales", "Sales"}, {"Sales", "Sales"}, {"Receipt", "PRIMARY"}, {std::string(250, 'T'), "Journal"}, {"Journal", ""}};
    const std::string collection =
        voucher(R"(<ALTERID> 42</ALTERID><VOUCHERTYPENAME>GST Sales</VOUCHERTYPENAME><VOUCHERNUMBER>INV/7</VOUCHERNUMBER>
 <PARTYLEDGERNAME>A &amp; B</PARTYLEDGERNAME><REFERENCE></REFERENCE><NARRATION>)"
                + std::string(5000, 'n')
                + R"(</NARRATION><ISCANCELLED TYPE="Logical"> Yes </ISCANCELLED><ISOPTIONAL>No</ISOPTIONAL>)")
        + voucher("<ALTERID>x</ALTERID><VOUCHERTYPENAME></VOUCHERTYPENAME><ISOPTIONAL>yes</ISOPTIONAL>", "g-2")
        + voucher("<VOUCHERTYPENAME>" + std::string(250, 'T') + "</VOUCHERTYPENAME>", "g-3")
        + voucher("<VOUCHERTYPENAME>Receipt</VOUCHERTYPENAME>", "g-4")
        + voucher("<VOUCHERTYPENAME>Custom</VOUCHERTYPENAME>", "g-5");
    const std::vector<TallyVoucher> v = parse(collection, types);
    ASSERT_EQ(v.size(), 5u);
    EXPECT_EQ(v[0].guid, "g-1");
    EXPECT_EQ(v[0].date, "2024-04-01");
    EXPECT_EQ(v[0].alterId, 42);
    EXPECT_EQ(v[0].voucherType, "GST Sales");
    EXPECT_EQ(v[0].baseType, "Sales"); // Sales names itself as its parent
    EXPECT_EQ(v[0].number, "INV/7");
    EXPECT_EQ(v[0].party, "A & B");
    // An empty element reads the same as a missing one, such as the voucher number of the second
    // voucher below.
    EXPECT_EQ(v[0].reference, std::nullopt);
    EXPECT_EQ(v[0].narration, std::string(4000, 'n'));
    // The flag is trimmed before it is compared, and the lower-case yes of the second voucher
    // counts too.
    EXPECT_TRUE(v[0].cancelled);
    EXPECT_FALSE(v[0].optional);

    // An ALTERID that is not a number gives 0 and does not cost the voucher its place in the list.
    EXPECT_EQ(v[1].alterId, 0);
    EXPECT_EQ(v[1].voucherType, "Sales"); // the VCHTYPE attribute
    EXPECT_EQ(v[1].number, std::nullopt);
    EXPECT_FALSE(v[1].cancelled);
    EXPECT_TRUE(v[1].optional);

    // The record keeps 200 of the 250 characters, but the map's key has all 250. A lookup after
    // the cut would miss, and the base type would then be the name itself, as for Custom.
    EXPECT_EQ(v[2].voucherType, std::string(200, 'T'));
    EXPECT_EQ(v[2].baseType, "Journal"); // walked from the full name
    EXPECT_EQ(v[3].baseType, "Receipt");
    EXPECT_EQ(v[4].baseType, "Custom"); // not in the map: itself
}

// The four vouchers are a complete one, one whose date lacks the eight-digit form, one with a
// blank GUID and one with padded values. Only the blank GUID is dropped from the stubs; the bad
// date becomes an absent date there, but removes the voucher from the full list.
TEST(TallyVouchers, VouchersNeedGuidAndDateWhileStubsNeedOnlyGuid)
{
    const std::string collection = voucher("<ALTERID>7</ALTERID>", "g-1") + voucher("", "g-2", "2024-4-1")
                                   + voucher("", " ", "20240402") + voucher("<ALTERID>+9</ALTERID>", "g-4", " 20240403 ");
    const std::vector<TallyVoucher> vouchers = parse(collection);
    ASSERT_EQ(vouchers.size(), 2u); // not the header's count, not g-2, not the blank GUID
    EXPECT_EQ(vouchers[0].guid, "g-1");
    EXPECT_EQ(vouchers[1].guid, "g-4");

    const std::vector<TallyVoucherStub> stubs = parseVoucherStubs(tallyAnswer(collection));
    ASSERT_EQ(stubs.size(), 3u);
    EXPECT_EQ(stubs[0].guid, "g-1");
    EXPECT_EQ(stubs[0].alterId, 7);
    EXPECT_EQ(stubs[0].date, "2024-04-01");
    EXPECT_EQ(stubs[1].guid, "g-2");
    EXPECT_EQ(stubs[1].date, std::nullopt);
    EXPECT_EQ(stubs[2].alterId, 9);
    EXPECT_EQ(stubs[2].date, "2024-04-03");
}

// The list is sized from the vouchers standing side by side, but empty elements
// cannot make it claim more than the answer's size allows.
TEST(TallyVouchers, ManyEmptyVoucherElementsDoNotSizeTheList)
{
    std::string collection = voucher("", "g-1");
    for (int i = 0; i < 100000; ++i)
        collection += "<VOUCHER/>";
    const TallyDocument document = tallyAnswer(collection);
    const std::vector<TallyVoucher> vouchers = parseVouchers(document, {});
    ASSERT_EQ(vouchers.size(), 1u);
    // The empty elements are ten characters each, about a million together. At one byte per
    // character the limit is near 3,900 records, where one slot for each element would be over
    // 100,000.
    EXPECT_LE(vouchers.capacity(), document.textBytes() / 256 + 1);
}

// g-2 sits in a custom list and g-3 inside a ledger line of g-1. g-5 sits in the ledger list that
// loses to the ALL form in g-4, so a list that is passed over for entries must still be searched
// for vouchers.
TEST(TallyVouchers, VouchersInsideVouchersAreReadInDocumentOrder)
{
    // Never sent by TallyPrime, but every VOUCHER element counts, wherever it is.
    const std::string collection = voucher("<UDF.LIST><X>" + voucher("", "g-2") + "</X></UDF.LIST>" + ledgerLine("Cash", "-1.00")
                                               + "<LEDGERENTRIES.LIST><LEDGERNAME>Bank</LEDGERNAME><AMOUNT>1.00</AMOUNT><OLDAUDITENTRYIDS.LIST>"
                                               + voucher("", "g-3") + "</OLDAUDITENTRYIDS.LIST></LEDGERENTRIES.LIST>",
                                           "g-1")
                                   + voucher("<ALLLEDGERENTRIES.LIST><LEDGERNAME>Cash</LEDGERNAME></ALLLEDGERENTRIES.LIST>"
                                             "<LEDGERENTRIES.LIST><X>"
                                                 + voucher("", "g-5") + "</X></LEDGERENTRIES.LIST>",
                                             "g-4")
                                   + voucher("", "g-6");
    std::vector<std::string> guids;
    for (const TallyVoucher &v : parse(collection))
        guids.push_back(v.guid);
    // An outer voucher comes before those inside it. Adding each one at its end tag would put g-2
    // and g-3 ahead of g-1.
    EXPECT_EQ(guids, (std::vector<std::string>{"g-1", "g-2", "g-3", "g-4", "g-5", "g-6"}));
    guids.clear();
    for (const TallyVoucherStub &stub : parseVoucherStubs(tallyAnswer(collection)))
        guids.push_back(stub.guid);
    EXPECT_EQ(guids, (std::vector<std::string>{"g-1", "g-2", "g-3", "g-4", "g-5", "g-6"}));
}
