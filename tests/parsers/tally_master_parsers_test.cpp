/*
 * Checks how group, ledger and stock item elements in an answer become parent maps and typed
 * records. Hand-written XML goes through tallyAnswer, which puts it in an answer whose header
 * carries counts of its own, and then to the parsers. The order matters for ledgers: parseParents
 * first turns the GROUP elements into a child-to-parent map, and parseLedgers uses that map to
 * find the primary group of each ledger, as rootOf does in the group tests. Stock items need no
 * map. The fixtures mix good values with blank, repeated, oversized and unreadable ones, so most
 * expectations pin down a fallback or a limit.
 */
#include "features/tally/gateway/tally_master_parsers.h"
#include "tally_answer.h"

#include <gtest/gtest.h>

using namespace veltrix;
using namespace veltrix::tally_xml;
using veltrix::test::tallyAnswer;

namespace {

// Shared by the group tests and the full ledger test, so a group added here changes the expected
// map size. It has twelve elements: "Moved" comes twice and one name is blank, which leaves ten
// entries.
const char *const kGroups = R"(
<GROUP NAME="North Zone Debtors" RESERVEDNAME=""><PARENT TYPE="String">Sundry Debtors</PARENT></GROUP>
<GROUP NAME="Sundry Debtors" RESERVEDNAME="Sundry Debtors"><PARENT TYPE="String">Current Assets</PARENT></GROUP>
<GROUP NAME="Current Assets"><PARENT TYPE="String">&#4;Primary</PARENT></GROUP>
<GROUP NAME="Kerala Debtors"><PARENT>North Zone Debtors</PARENT></GROUP>
<GROUP NAME="Capital Account"><PARENT>PRIMARY</PARENT></GROUP>
<GROUP NAME="Loop A"><PARENT>Loop B</PARENT></GROUP>
<GROUP NAME="Loop B"><PARENT>Loop A</PARENT></GROUP>
<GROUP NAME="Self"><PARENT>Self</PARENT></GROUP>
<GROUP><NAME> Child Named </NAME><PARENT> Capital Account </PARENT></GROUP>
<GROUP NAME="Moved"><PARENT>Loop A</PARENT></GROUP>
<GROUP NAME="Moved"><PARENT>Current Assets</PARENT></GROUP>
<GROUP NAME="  "><PARENT>Ignored</PARENT></GROUP>
)";

} // namespace

TEST(TallyParents, NamedElementsOnlyAndTheLastOneWins)
{
    const ParentMap parents = parseParents(tallyAnswer(kGroups), "GROUP");
    EXPECT_EQ(parents.size(), 10u); // not the count in the header, not the blank name
    // This group has no NAME attribute, so the name comes from the NAME child. The blanks around
    // both texts are trimmed; otherwise the lookup by "Child Named" would throw.
    EXPECT_EQ(parents.at("Child Named"), "Capital Account");
    EXPECT_EQ(parents.at("Moved"), "Current Assets");
    EXPECT_EQ(parents.at("Current Assets"), "Primary"); // the control character reference is dropped
    EXPECT_FALSE(parents.contains(""));
}

TEST(TallyParents, RootsStopAtReservedAndTopLevelGroupsAndCycles)
{
    const ParentMap groups = parseParents(tallyAnswer(kGroups), "GROUP");
    // The reserved flag picks the stop set for rootOf: reservedGroups() when true, an empty set
    // when false. "Kerala Debtors" shows the difference. Its chain is North Zone Debtors, Sundry
    // Debtors, Current Assets. With the reserved names it ends at Sundry Debtors; without them it
    // climbs on until the parent is Primary and gives Current Assets.
    const struct {
        const char *name;
        bool reserved;
        const char *expected;
    } rows[] = {
        {"North Zone Debtors", true, "Sundry Debtors"},
        {"Kerala Debtors", true, "Sundry Debtors"},
        {"Kerala Debtors", false, "Current Assets"},
        {"Current Assets", true, "Current Assets"}, // parent Primary
        {"Capital Account", true, "Capital Account"}, // "PRIMARY" in any case
        {"Child Named", true, "Capital Account"},
        {"Unknown Group", true, "Unknown Group"}, // not in the map: itself
        {"Loop A", true, "Loop A"}, // two groups naming each other
        {"Loop B", true, "Loop B"},
        {"Self", true, "Self"},
        {"", true, ""},
    };
    for (const auto &row : rows) {
        // The row's name goes into the failure message because the loop reports each row from the
        // same source line, and the suffix tells the two "Kerala Debtors" rows apart.
        EXPECT_EQ(rootOf(row.name, groups, row.reserved ? reservedGroups() : NameSet{}), row.expected)
            << row.name << (row.reserved ? " (reserved stop)" : "");
    }
}

TEST(TallyParents, LongChainEndingInACycleStaysLinear)
{
    // G0 to G20000 form one ring of 20,001 groups, so the walk sees each name once before it meets
    // its start again. Searching a plain list of visited names at each step would cost about 200
    // million comparisons here. No time is asserted; a slow walk shows only as a slow test.
    ParentMap groups;
    const int depth = 20000;
    for (int i = 0; i < depth; ++i)
        groups["G" + std::to_string(i)] = "G" + std::to_string(i + 1);
    groups["G" + std::to_string(depth)] = "G0";
    EXPECT_EQ(rootOf("G0", groups), "G0");
    // Starting inside the ring gives the starting group, not G0: the walk runs from G7 to G20000,
    // on through G0 to G6 and back to G7.
    EXPECT_EQ(rootOf("G7", groups), "G7");
}

TEST(TallyLedgers, EveryFieldFromFieldsListsAndAllocations)
{
    // Groups and ledger share one answer, which is parsed twice below, so each parser also has to
    // pass over the other's elements. Several fields are blank on purpose to force the next source
    // to be used.
    const std::string answer = std::string(kGroups) + R"(
<LEDGER NAME="Acme &amp; Co" RESERVEDNAME="">
 <PARENT TYPE="String">Kerala Debtors</PARENT>
 <OPENINGBALANCE TYPE="Amount">-2,500.00</OPENINGBALANCE>
 <PARTYGSTIN TYPE="String"></PARTYGSTIN>
 <LEDGERMOBILE TYPE="String"> </LEDGERMOBILE><LEDGERPHONE TYPE="String">0484 2345678</LEDGERPHONE>
 <EMAIL TYPE="String">accounts@acme.in</EMAIL>
 <LEDSTATENAME TYPE="String"></LEDSTATENAME>
 <ADDRESS.LIST TYPE="String"><ADDRESS>12 Main Rd</ADDRESS><ADDRESS> Kochi </ADDRESS></ADDRESS.LIST>
 <LEDGSTREGDETAILS.LIST><APPLICABLEFROM>20230401</APPLICABLEFROM><GSTIN></GSTIN></LEDGSTREGDETAILS.LIST>
 <LEDGSTREGDETAILS.LIST><GSTIN>32ABCDE1234F1Z5</GSTIN></LEDGSTREGDETAILS.LIST>
 <LEDMAILINGDETAILS.LIST>
  <ADDRESS.LIST TYPE="String"><ADDRESS>12 Main Rd</ADDRESS><ADDRESS>Kochi</ADDRESS><ADDRESS>Ernakulam</ADDRESS></ADDRESS.LIST>
  <STATE>Kerala</STATE><PINCODE> 682001 </PINCODE>
 </LEDMAILINGDETAILS.LIST>
 <BILLCREDITPERIOD JD="45000" P="45 Days"></BILLCREDITPERIOD>
 <BILLALLOCATIONS.LIST><NAME>OB/1</NAME><BILLDATE TYPE="Date">20240401</BILLDATE>
  <BILLCREDITPERIOD>30 Days</BILLCREDITPERIOD><OPENINGBALANCE>-2000.00</OPENINGBALANCE></BILLALLOCATIONS.LIST>
 <BILLALLOCATIONS.LIST><NAME> </NAME><OPENINGBALANCE>-1.00</OPENINGBALANCE></BILLALLOCATIONS.LIST>
 <BILLALLOCATIONS.LIST><NAME>OB/2</NAME><BILLDATE>2024-4-1</BILLDATE><OPENINGBALANCE>500.00 Dr</OPENINGBALANCE></BILLALLOCATIONS.LIST>
</LEDGER>
)";
    const ParentMap groups = parseParents(tallyAnswer(answer), "GROUP");
    const std::vector<TallyLedger> ledgers = parseLedgers(tallyAnswer(answer), groups);
    ASSERT_EQ(ledgers.size(), 1u); // the header's LEDGER count is no ledger
    const TallyLedger &l = ledgers[0];
    EXPECT_EQ(l.name, "Acme & Co");
    EXPECT_EQ(l.parent, "Kerala Debtors");
    // Found through the map: Kerala Debtors, then North Zone Debtors, then Sundry Debtors, where
    // the walk stops at a reserved name.
    EXPECT_EQ(l.primaryGroup, "Sundry Debtors");
    // The text is -2,500.00. A negative amount is a debit, and debits come out positive.
    EXPECT_EQ(l.openingBalance, 2500);
    EXPECT_EQ(l.gstin, "32ABCDE1234F1Z5"); // the first non-empty one in the registration list
    // LEDGERMOBILE holds only a blank, which counts as empty, so LEDGERPHONE is used.
    EXPECT_EQ(l.phone, "0484 2345678");
    EXPECT_EQ(l.email, "accounts@acme.in");
    // LEDSTATENAME is empty, so the STATE inside the mailing details fills in.
    EXPECT_EQ(l.state, "Kerala");
    EXPECT_EQ(l.address, "12 Main Rd, Kochi, Ernakulam"); // both lists merged without doubles
    EXPECT_EQ(l.pincode, "682001");
    EXPECT_EQ(l.creditDays, 45); // from the P attribute
    // Three allocations are sent; the one with a blank name is dropped together with its amount of
    // -1.00.
    ASSERT_EQ(l.openingBills.size(), 2u);
    EXPECT_EQ(l.openingBills[0].name, "OB/1");
    EXPECT_EQ(l.openingBills[0].date, "2024-04-01");
    EXPECT_EQ(l.openingBills[0].creditDays, 30);
    EXPECT_EQ(l.openingBills[0].amount, 2000);
    EXPECT_EQ(l.openingBills[1].name, "OB/2");
    // "2024-4-1" is not accepted as a date, but the bill itself is kept with its name and amount.
    EXPECT_EQ(l.openingBills[1].date, std::nullopt);
    EXPECT_EQ(l.openingBills[1].creditDays, std::nullopt);
    // The Dr suffix makes an unsigned amount a debit, so 500.00 stays positive here; without the
    // suffix it would be a credit and come out negative.
    EXPECT_EQ(l.openingBills[1].amount, 500);
}

TEST(TallyLedgers, DefaultsCapsAndGroupsOutsideTheMap)
{
    const std::string longEmail = std::string(250, 'e');
    // The map says Cash-in-Hand lies under Current Assets, so the first ledger would get Current
    // Assets if reserved names did not stop the walk. Of the four ledgers, the one with an empty
    // name is left out.
    const std::vector<TallyLedger> ledgers = parseLedgers(tallyAnswer(R"(
<LEDGER><NAME>Cash</NAME><PARENT>Cash-in-Hand</PARENT><OPENINGBALANCE>1,000.00 Dr</OPENINGBALANCE></LEDGER>
<LEDGER NAME="No Parent"></LEDGER>
<LEDGER NAME="Stray"><PARENT>Missing Group</PARENT><OPENINGBALANCE>abc</OPENINGBALANCE>
 <PARTYGSTIN>32ABCDE1234F1Z5XYZ123</PARTYGSTIN><LEDGERMOBILE>98470 12345</LEDGERMOBILE><LEDGERPHONE>0484</LEDGERPHONE>
 <LEDSTATENAME>Kerala</LEDSTATENAME><LEDMAILINGDETAILS.LIST><STATE>Tamil Nadu</STATE></LEDMAILINGDETAILS.LIST>
 <EMAIL>)" + longEmail + R"(</EMAIL><BILLCREDITPERIOD>15-Apr-2024</BILLCREDITPERIOD></LEDGER>
<LEDGER NAME=""><PARENT>Sundry Debtors</PARENT></LEDGER>
)"),
                                                          ParentMap{{"Cash-in-Hand", "Current Assets"}});
    ASSERT_EQ(ledgers.size(), 3u);
    EXPECT_EQ(ledgers[0].primaryGroup, "Cash-in-Hand"); // a reserved group
    EXPECT_EQ(ledgers[0].openingBalance, 1000);
    EXPECT_EQ(ledgers[0].gstin, std::nullopt);
    EXPECT_EQ(ledgers[0].address, std::nullopt);
    EXPECT_EQ(ledgers[0].creditDays, std::nullopt);
    EXPECT_TRUE(ledgers[0].openingBills.empty());

    EXPECT_EQ(ledgers[1].parent, "");
    // With no PARENT element both the parent and the primary group are empty strings, not missing
    // values.
    EXPECT_EQ(ledgers[1].primaryGroup, "");

    const TallyLedger &stray = ledgers[2];
    EXPECT_EQ(stray.primaryGroup, "Missing Group");
    // An amount that cannot be read counts as 0 and does not cost the ledger its place.
    EXPECT_EQ(stray.openingBalance, 0);
    EXPECT_EQ(stray.gstin, "32ABCDE1234F1Z5XYZ12"); // 20 characters
    // Both numbers are filled in, and the mobile number is preferred.
    EXPECT_EQ(stray.phone, "98470 12345");
    EXPECT_EQ(stray.state, "Kerala"); // the ledger's own field before the mailing details
    EXPECT_EQ(stray.email, std::string(200, 'e'));
    EXPECT_EQ(stray.creditDays, std::nullopt); // a due date is no period
}

TEST(TallyStockItems, QuantitiesValuesUnitsAndGst)
{
    const std::vector<TallyStockItem> items = parseStockItems(tallyAnswer(R"(
<STOCKITEM NAME="Widget"><PARENT>Goods</PARENT><BASEUNITS></BASEUNITS>
 <OPENINGBALANCE TYPE="Quantity">-5 Nos</OPENINGBALANCE><OPENINGVALUE TYPE="Amount">500.00</OPENINGVALUE>
 <CLOSINGBALANCE>1,000 Nos = 10 box</CLOSINGBALANCE><CLOSINGVALUE>-25,000.00</CLOSINGVALUE>
 <GSTDETAILS.LIST><HSNCODE>1111</HSNCODE></GSTDETAILS.LIST>
 <GSTDETAILS.LIST><APPLICABLEFROM>20230401</APPLICABLEFROM><HSNCODE></HSNCODE><HSNCODE>8471</HSNCODE>
  <STATEWISEDETAILS.LIST>
   <RATEDETAILS.LIST><GSTRATEDUTYHEAD>CGST</GSTRATEDUTYHEAD><GSTRATE>9</GSTRATE></RATEDETAILS.LIST>
   <RATEDETAILS.LIST><GSTRATEDUTYHEAD>SGST/UTGST</GSTRATEDUTYHEAD><GSTRATE>9</GSTRATE></RATEDETAILS.LIST>
   <RATEDETAILS.LIST><GSTRATEDUTYHEAD>IGST</GSTRATEDUTYHEAD><GSTRATE> 18</GSTRATE></RATEDETAILS.LIST>
   <RATEDETAILS.LIST><GSTRATEDUTYHEAD>Cess</GSTRATEDUTYHEAD><GSTRATE>1</GSTRATE></RATEDETAILS.LIST>
  </STATEWISEDETAILS.LIST>
 </GSTDETAILS.LIST>
</STOCKITEM>
<STOCKITEM NAME="Tax 3"><BASEUNITS>kg</BASEUNITS><OPENINGBALANCE>2 Nos</OPENINGBALANCE>
 <GSTDETAILS.LIST><RATEDETAILS.LIST><GSTRATEDUTYHEAD> integrated tax </GSTRATEDUTYHEAD><GSTRATE>28</GSTRATE></RATEDETAILS.LIST></GSTDETAILS.LIST>
 <HSNDETAILS.LIST><HSNCODE>7318</HSNCODE></HSNDETAILS.LIST>
</STOCKITEM>
<STOCKITEM NAME="Percent"><GSTDETAILS.LIST><RATEDETAILS.LIST><GSTRATEDUTYHEAD>IGST</GSTRATEDUTYHEAD><GSTRATE>18%</GSTRATE></RATEDETAILS.LIST></GSTDETAILS.LIST></STOCKITEM>
<STOCKITEM NAME="Plain"><HSNCODE>12345678901234567890123</HSNCODE></STOCKITEM>
<STOCKITEM><PARENT>Unnamed</PARENT></STOCKITEM>
)"));
    // Five elements are sent; the one without a name yields no item.
    ASSERT_EQ(items.size(), 4u);
    const TallyStockItem &w = items[0];
    EXPECT_EQ(w.name, "Widget");
    EXPECT_EQ(w.parent, "Goods");
    EXPECT_EQ(w.unit, "Nos"); // from the opening balance without BASEUNITS
    EXPECT_EQ(w.openingQty, -5);
    // The value text is a positive 500.00, but the quantity is -5, so the value turns negative.
    EXPECT_EQ(w.openingValue, -500);
    EXPECT_EQ(w.closingQty, 1000);
    EXPECT_EQ(w.closingValue, 25000); // a size with the quantity's sign
    EXPECT_EQ(w.gstRate, 18); // the IGST row of the last GST details
    // The 1111 in the earlier GST details is passed over. Within the last details the empty
    // HSNCODE is skipped and the next one taken.
    EXPECT_EQ(w.hsn, "8471");

    // BASEUNITS wins over the "Nos" written in the opening balance.
    EXPECT_EQ(items[1].unit, "kg");
    // The duty head is matched without regard to case or surrounding blanks.
    EXPECT_EQ(items[1].gstRate, 28); // "Integrated Tax" from release 3.0 on
    EXPECT_EQ(items[1].hsn, "7318");
    // "18%" is not a plain number, so the rate is missing rather than 18 or 0.
    EXPECT_EQ(items[2].gstRate, std::nullopt);
    EXPECT_EQ(items[3].gstRate, std::nullopt);
    // The code has 23 characters and is cut to 20.
    EXPECT_EQ(items[3].hsn, "12345678901234567890");
    EXPECT_EQ(items[3].openingQty, 0);
    EXPECT_EQ(items[3].unit, "");
}

TEST(TallyStockValue, SumOfClosingValuesRoundedToCents)
{
    // The sum is 100.004 + 200.003 - 50 + 0 = 250.007, which rounds to 250.01. Rounding each value
    // first would give 250.00. The item without a name counts here, although parseStockItems
    // leaves such items out.
    EXPECT_EQ(parseStockValue(tallyAnswer(R"(
<STOCKITEM NAME="A"><CLOSINGBALANCE>2 Nos</CLOSINGBALANCE><CLOSINGVALUE>100.004</CLOSINGVALUE></STOCKITEM>
<STOCKITEM NAME="B"><CLOSINGBALANCE>1 kg</CLOSINGBALANCE><CLOSINGVALUE>200.003</CLOSINGVALUE></STOCKITEM>
<STOCKITEM><CLOSINGBALANCE>-1 kg</CLOSINGBALANCE><CLOSINGVALUE>50.00</CLOSINGVALUE></STOCKITEM>
<STOCKITEM NAME="D"><CLOSINGVALUE>abc</CLOSINGVALUE></STOCKITEM>
)")),
              250.01);
    EXPECT_EQ(parseStockValue(tallyAnswer("")), 0);
}

TEST(TallyLedgers, LedgersAndItemsInsideOthersAreStillRead)
{
    // Never sent by TallyPrime, but every named element counts, wherever it is.
    const auto ledgers = parseLedgers(tallyAnswer("<LEDGER NAME=\"Outer\"><X><LEDGER NAME=\"Inner\"><PARENT>G</PARENT></LEDGER></X></LEDGER>"
                                                  "<LEDGER NAME=\"Next\"/>"),
                                      {});
    // The order is that of the document: an outer element comes before the one nested in it, and
    // the next sibling follows both.
    ASSERT_EQ(ledgers.size(), 3u);
    EXPECT_EQ(ledgers[0].name, "Outer");
    EXPECT_EQ(ledgers[1].name, "Inner");
    EXPECT_EQ(ledgers[1].parent, "G");
    EXPECT_EQ(ledgers[2].name, "Next");
    const auto items = parseStockItems(
        tallyAnswer("<STOCKITEM NAME=\"Outer\"><STOCKITEM NAME=\"Inner\"/></STOCKITEM><STOCKITEM NAME=\"Next\"/>"));
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1].name, "Inner");
}
