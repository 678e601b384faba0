// The stand-in's answers to the probes and exports: their shape, encodings,
// the fields they carry, the two formulas and what it refuses.

#include "sim_test_support.h"

#include <set>

using namespace simtest;

namespace {

const std::string kCompaniesFetch = "NAME, GUID, BOOKSFROM, STARTINGFROM, DESTINATION, ALTMSTID, ALTVCHID";
// Both the "all" lists and the plain lists are asked for, because an export writes just the
// fetched fields and the invoice test reads from both families.
const std::string kVoucherFetch = "GUID, ALTERID, DATE, VOUCHERTYPENAME, VOUCHERNUMBER, PARTYLEDGERNAME, REFERENCE, NARRATION, "
                                  "ISCANCELLED, ISOPTIONAL, ALLLEDGERENTRIES, LEDGERENTRIES, ALLINVENTORYENTRIES, INVENTORYENTRIES";
// The complete decoded body of a refusal; tests compare it for equality, so no envelope may
// surround it.
const std::string kUnknown = "<RESPONSE>Unknown Request, cannot be processed</RESPONSE>";

std::string companies()
{
    return exportRequest("KivCompanies", "Company", kCompaniesFetch);
}

class SimAnswers : public SimTest { };

TEST_F(SimAnswers, RunningProbeAnswersLikeTallyPrime)
{
    auto res = client->Get("/");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // Stops here on a shorter body, because the next lines index its first two bytes.
    ASSERT_GE(res->body.size(), 2u);
    // The cast matters where char is signed: 0xFF would otherwise compare as -1. FF FE is the
    // little-endian UTF-16 byte order mark.
    EXPECT_EQ(static_cast<unsigned char>(res->body[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(res->body[1]), 0xFE);
    EXPECT_EQ(toUtf8(res->body), "<RESPONSE>TallyPrime Server is Running</RESPONSE>");
}

TEST_F(SimAnswers, EveryEncodingCarriesTheSameAnswer)
{
    struct Row {
        AnswerEncoding encoding;
        std::string firstBytes;
        std::string charset;
    };
    // The explicit length of 4 keeps the zero bytes in the expected strings; built from the
    // literal alone, they would end at the first zero. In UTF-16LE "<" is the byte 3C followed by
    // 00, so four bytes cover the mark and one character, or two characters without a mark.
    const Row rows[] = {
        {AnswerEncoding::Utf16LeBom, std::string("\xFF\xFE<\0", 4), "utf-16"},
        {AnswerEncoding::Utf16Le, std::string("<\0E\0", 4), "utf-16"},
        {AnswerEncoding::Utf8, "<ENV", "utf-8"},
    };
    // Decoded answers collect in a set, so one element at the end means that the three encodings
    // carried identical text.
    std::set<std::string> decoded;
    for (const Row &row : rows) {
        // The encoding is switched on the running server and applies to the request that follows.
        sim.setEncoding(row.encoding);
        auto res = client->Post("/", companies(), "text/xml; charset=utf-8");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->body.substr(0, 4), row.firstBytes) << encodingName(row.encoding);
        EXPECT_NE(res->get_header_value("Content-Type").find(row.charset), std::string::npos);
        decoded.insert(toUtf8(res->body));
    }
    EXPECT_EQ(decoded.size(), 1u);
}

TEST_F(SimAnswers, CompaniesAnswerHasTallyPrimesShape)
{
    auto doc = exportDoc(companies());
    pugi::xml_node envelope = doc->child("ENVELOPE");
    EXPECT_EQ(text(envelope.child("HEADER").child("STATUS")), "1");
    // The count block names COMPANY too: readers must look inside COLLECTION.
    EXPECT_EQ(text(envelope.child("BODY").child("DESC").child("CMPINFO").child("COMPANY")), "0");
    const auto listed = objects(*doc, "COMPANY");
    // An assertion, not an expectation: the loop below uses one index for both the answer and the
    // books, which also checks that companies are listed in the order of the books.
    ASSERT_EQ(listed.size(), 2u);
    sim.read([&](const Books &books) {
        for (std::size_t i = 0; i < listed.size(); ++i) {
            const Company &c = *books.companies[i];
            pugi::xml_node node = listed[i];
            EXPECT_EQ(std::string(node.attribute("NAME").value()), c.name);
            EXPECT_EQ(std::string(node.child("GUID").attribute("TYPE").value()), "String");
            EXPECT_EQ(text(node.child("GUID")), c.guid);
            EXPECT_EQ(text(node.child("BOOKSFROM")), "20220401");
            // These counters are written with a leading space, so a reader has to trim before it
            // converts them.
            EXPECT_EQ(text(node.child("ALTMSTID")), " " + std::to_string(c.altMstId));
            EXPECT_EQ(text(node.child("ALTVCHID")), " " + std::to_string(c.altVchId));
            // Searching backwards from position 0 can match just at the start, which makes this a
            // prefix test; the rest of the path is left open.
            EXPECT_EQ(text(node.child("DESTINATION")).rfind("C:\\Users\\Public\\TallyPrime\\data\\", 0), 0u);
        }
    });
    EXPECT_EQ(std::string(listed[1].attribute("NAME").value()), "Gupta & Sons Distributors");
    // The parsed attribute above already has its entity decoded, so the escaping itself can be
    // checked just in the raw text.
    EXPECT_NE(toUtf8(post(companies())).find("NAME=\"Gupta &amp; Sons Distributors\""), std::string::npos);
}

TEST_F(SimAnswers, ReleaseProbeAnswersTheReleaseText)
{
    // Set before the probe, so the answer must come from this setting and not from a default.
    sim.setRelease("6.1.1");
    auto doc = exportDoc(kReleaseProbe);
    EXPECT_EQ(text(doc->select_node("//KIVRELEASE").node()), "6.1.1");
    // The release probe is counted under its own kind, "version", not under the name of a
    // collection.
    EXPECT_EQ(sim.requestCount("version"), 1);
}

TEST_F(SimAnswers, TopLevelGroupsNameTheReservedPrimary)
{
    const std::string request = exportRequest("KivGroups", "Group", "NAME, PARENT", companyVar("Sharma Traders Pvt Ltd"));
    const std::string raw = toUtf8(post(request));
    // The raw text is compared because parsing would hide the line break, the indentation and the
    // form of the character reference. XML 1.0 does not allow character 4 even as a reference, so
    // a strict parser rejects this answer, while pugixml turns it into the byte checked further
    // down.
    EXPECT_NE(raw.find("<GROUP NAME=\"Current Assets\" RESERVEDNAME=\"Current Assets\">\r\n     <PARENT TYPE=\"String\">&#4; Primary</PARENT>"),
              std::string::npos);
    auto doc = parse(post(request));
    std::map<std::string, std::string> parents;
    for (pugi::xml_node g : objects(*doc, "GROUP"))
        parents[g.attribute("NAME").value()] = text(g.child("PARENT"));
    EXPECT_EQ(parents["Sundry Debtors"], "Current Assets");
    EXPECT_EQ(parents["North Zone Debtors"], "Sundry Debtors");
    EXPECT_EQ(parents["Current Assets"], "\x04 Primary");
    // The map is keyed by name, so this counts distinct groups; a group listed twice would count
    // once.
    EXPECT_EQ(parents.size(), 32u);
}

TEST_F(SimAnswers, LedgersCarryTallyPrimesSignsAndDetailLists)
{
    const std::string fetch = "NAME, PARENT, OPENINGBALANCE, LEDGERMOBILE, LEDGERPHONE, EMAIL, PARTYGSTIN, LEDSTATENAME, ADDRESS, "
                              "PINCODE, BILLCREDITPERIOD, LEDGSTREGDETAILS, LEDMAILINGDETAILS, BILLALLOCATIONS";
    auto doc = exportDoc(exportRequest("KivLedgers", "Ledger", fetch, companyVar("Sharma Traders Pvt Ltd")));
    // The nodes are light handles into doc, so doc has to stay alive for as long as this map is
    // used.
    std::map<std::string, pugi::xml_node> byName;
    for (pugi::xml_node l : objects(*doc, "LEDGER"))
        byName[l.attribute("NAME").value()] = l;
    sim.read([&](const Books &books) {
        const Company &c = *books.companies[0];
        // The counters prove that the conditional checks below really ran; without them, books
        // with no bills or no registration details would pass unnoticed.
        std::size_t live = 0, withBills = 0, detailOnly = 0;
        for (const Ledger &l : c.ledgers) {
            // Deleted ledgers stay in the books' vector but must not be exported, which the size
            // check after the loop confirms.
            if (l.deleted)
                continue;
            ++live;
            ASSERT_TRUE(byName.count(l.name)) << l.name;
            pugi::xml_node node = byName[l.name];
            // Debits are negative, zero is an empty element.
            EXPECT_EQ(text(node.child("OPENINGBALANCE")), l.opening == 0 ? "" : formatAmount(l.opening)) << l.name;
            if (!l.bills.empty()) {
                ++withBills;
                // child() returns the first matching element, so the exported bills are expected
                // in the order of the books, and bills[0] is the one to compare.
                pugi::xml_node bill = node.child("BILLALLOCATIONS.LIST");
                EXPECT_EQ(text(bill.child("NAME")), l.bills[0].name);
                EXPECT_EQ(text(bill.child("OPENINGBALANCE")), formatAmount(l.bills[0].amount));
                EXPECT_EQ(text(bill.child("BILLDATE")).size(), 8u);
            }
            if (!l.gstin.empty()) {
                // The GSTIN is expected in the registration list for every party that has one,
                // while the flat PARTYGSTIN is filled just where flatContact is set. A reader that
                // looks at the flat field alone misses the others.
                EXPECT_EQ(text(node.select_node("LEDGSTREGDETAILS.LIST/GSTIN").node()), l.gstin);
                EXPECT_EQ(text(node.child("PARTYGSTIN")), l.flatContact ? l.gstin : "");
                detailOnly += l.flatContact ? 0 : 1;
            }
            if (!l.address.empty()) {
                // One ADDRESS element is expected per stored address line, so the lines are not
                // joined into one text.
                EXPECT_EQ(node.select_nodes("LEDMAILINGDETAILS.LIST/ADDRESS.LIST/ADDRESS").size(), l.address.size());
            }
        }
        EXPECT_EQ(byName.size(), live);
        EXPECT_GT(withBills, 0u);
        EXPECT_GT(detailOnly, 0u); // some parties keep GSTIN only in the registration list
    });
}

TEST_F(SimAnswers, StockClosingHonoursTheToDate)
{
    const Company &c = company(0);
    // Taken before the import, because the new voucher becomes the last one and would move this
    // date.
    const Date last = c.lastVoucherDate();
    const std::string item = c.items[0].name;
    // Dates are numbers of the form yyyymmdd, so adding 1 directly would turn 20240331 into
    // 20240332. Going through a day number gives 20240401.
    const std::string next = isoDate(dateFromDays(daysFromDate(last) + 1));
    // A purchase of 10 after everything else: closing before it and on its day.
    const std::string purchase =
        "<VOUCHER VCHTYPE=\"Purchase\" ACTION=\"Create\"><DATE>" + std::to_string(dateFromDays(daysFromDate(last) + 1))
        + "</DATE><VOUCHERTYPENAME>Purchase</VOUCHERTYPENAME><PARTYLEDGERNAME>Cash</PARTYLEDGERNAME>"
          "<LEDGERENTRIES.LIST><LEDGERNAME>Cash</LEDGERNAME><ISDEEMEDPOSITIVE>No</ISDEEMEDPOSITIVE><AMOUNT>1000.00</AMOUNT></LEDGERENTRIES.LIST>"
          "<ALLINVENTORYENTRIES.LIST><STOCKITEMNAME>"
        + escaped(item) + "</STOCKITEMNAME><ISDEEMEDPOSITIVE>Yes</ISDEEMEDPOSITIVE><RATE>100.00/" + c.items[0].unit
        + "</RATE><AMOUNT>-1000.00</AMOUNT><ACTUALQTY> 10 " + c.items[0].unit
        + "</ACTUALQTY><ACCOUNTINGALLOCATIONS.LIST><LEDGERNAME>Purchase @ 12%</LEDGERNAME><AMOUNT>-1000.00</AMOUNT>"
          "</ACCOUNTINGALLOCATIONS.LIST></ALLINVENTORYENTRIES.LIST></VOUCHER>";
    // Everything below compares stock with and without this purchase, so the test ends here if it
    // was not created.
    ASSERT_NE(toUtf8(post(importEnvelope("Sharma Traders Pvt Ltd", purchase))).find("<CREATED>1</CREATED>"),
              std::string::npos);

    // Asks for the item's closing quantity at the end of the given day. The range always starts at
    // the beginning of the books, so just the "to" date can change the result.
    auto closingOn = [&](Date to) {
        auto doc = exportDoc(exportRequest("KivStockValue", "StockItem", "NAME, CLOSINGBALANCE, CLOSINGVALUE",
                                           companyVar("Sharma Traders Pvt Ltd") + rangeVars("20220401", std::to_string(to))));
        for (pugi::xml_node i : objects(*doc, "STOCKITEM")) {
            if (i.attribute("NAME").value() == item)
                return parseQuantity(text(i.child("CLOSINGBALANCE"))).value_or(QuantityText{}).quantity;
        }
        // ASSERT macros return without a value and cannot be used in a lambda that returns one;
        // ADD_FAILURE records the failure and lets the function go on to its return.
        ADD_FAILURE() << "no " << item;
        return Milli{0};
    };
    // Quantities are whole thousandths, so 10 units are 10000. The difference isolates the new
    // purchase from whatever stock was there before.
    EXPECT_EQ(closingOn(dateFromDays(daysFromDate(last) + 1)) - closingOn(last), 10000) << next;
    // Before any voucher, closing equals the opening balance of the books.
    EXPECT_EQ(closingOn(20220331), c.items[0].openingQty);
}

TEST_F(SimAnswers, StockItemsCarryGstRowsAndHsn)
{
    auto doc = exportDoc(exportRequest("KivStockItems", "StockItem",
                                       "NAME, PARENT, BASEUNITS, OPENINGBALANCE, OPENINGVALUE, CLOSINGBALANCE, CLOSINGVALUE, "
                                       "GSTDETAILS, HSNDETAILS, HSNCODE",
                                       companyVar("Sharma Traders Pvt Ltd") + rangeVars("20220401", "20991231")));
    const auto items = objects(*doc, "STOCKITEM");
    ASSERT_FALSE(items.empty());
    int withRates = 0;
    for (pugi::xml_node item : items) {
        // Ends on the last GSTDETAILS.LIST of the item. An item without such a list keeps its last
        // child of another name and is skipped by the check below.
        pugi::xml_node details = item.last_child();
        for (pugi::xml_node n : item.children("GSTDETAILS.LIST"))
            details = n;
        if (std::string(details.name()) != "GSTDETAILS.LIST")
            continue;
        ++withRates;
        // Rates are keyed by duty head, so the check below asks for each of the three heads rather
        // than for three rows.
        std::map<std::string, std::string> rates;
        for (pugi::xpath_node row : details.select_nodes("STATEWISEDETAILS.LIST/RATEDETAILS.LIST"))
            rates[text(row.node().child("GSTRATEDUTYHEAD"))] = text(row.node().child("GSTRATE"));
        EXPECT_EQ(rates.count("CGST") + rates.count("SGST/UTGST") + rates.count("IGST"), 3u);
        EXPECT_FALSE(text(details.child("HSNCODE")).empty());
        // Positive stock is a debit: its value is written negative.
        if (text(item.child("OPENINGBALANCE")).rfind(" ", 0) == 0) {
            EXPECT_EQ(text(item.child("OPENINGVALUE")).front(), '-');
        }
    }
    // Guards against a run in which every item was skipped and nothing was compared.
    EXPECT_GT(withRates, 0);
}

TEST_F(SimAnswers, VoucherExportWritesOnlyWhatWasFetched)
{
    // The range runs from the start of the books to a date far ahead, so the count can be compared
    // with all live vouchers of the company.
    auto doc = exportDoc(exportRequest("KivVoucherIds", "Voucher", "GUID, ALTERID, DATE",
                                       companyVar("Sharma Traders Pvt Ltd") + rangeVars("20220401", "20991231")));
    const auto vouchers = objects(*doc, "VOUCHER");
    EXPECT_EQ(vouchers.size(), company(0).liveVoucherCount());
    for (pugi::xml_node v : vouchers) {
        std::set<std::string> children;
        for (pugi::xml_node c : v.children())
            children.insert(c.name());
        // Equality of the sets catches a field that was not asked for as well as a missing one.
        // REMOTEID does not appear here because it is an attribute, not a child.
        ASSERT_EQ(children, (std::set<std::string>{"GUID", "ALTERID", "DATE"}));
        EXPECT_EQ(text(v.child("DATE")).size(), 8u);
        EXPECT_EQ(std::string(v.attribute("REMOTEID").value()), text(v.child("GUID")));
    }
}

TEST_F(SimAnswers, InvoiceListsAllLedgersAndStockLinesWithAllocations)
{
    auto doc = exportDoc(exportRequest("KivVouchers", "Voucher", kVoucherFetch,
                                       companyVar("Sharma Traders Pvt Ltd") + rangeVars("20220401", "20991231")));
    int invoices = 0;
    for (pugi::xml_node v : objects(*doc, "VOUCHER")) {
        // A cancelled voucher is still exported but carries no ledger lines, so there is nothing
        // to add up.
        if (text(v.child("ISCANCELLED")) == "Yes") {
            EXPECT_FALSE(v.child("ALLLEDGERENTRIES.LIST"));
            continue;
        }
        // The "all" lines balance; the stock lines carry quantities and rates.
        auto amount = [](pugi::xml_node n) { return parseAmount(text(n.child("AMOUNT"))).value_or(0); };
        // Amounts are whole paise, so a balanced voucher adds up to exactly zero with no rounding
        // tolerance. Debits are negative and credits positive.
        Paise sum = 0;
        for (pugi::xml_node line : v.children("ALLLEDGERENTRIES.LIST"))
            sum += amount(line);
        EXPECT_EQ(sum, 0) << text(v.child("VOUCHERNUMBER"));
        // Vouchers without stock lines, such as receipts, end here; they were checked for balance
        // alone.
        if (!v.child("ALLINVENTORYENTRIES.LIST"))
            continue;
        ++invoices;
        // A voucher with stock must carry the plain ledger list beside the "all" list. Adding both
        // together would count ledger amounts twice.
        EXPECT_TRUE(v.child("LEDGERENTRIES.LIST"));
        for (pugi::xml_node line : v.children("ALLINVENTORYENTRIES.LIST")) {
            EXPECT_EQ(text(line.child("ACTUALQTY")).front(), ' ');
            // A rate is written as an amount, a slash and a unit, as in "100.00/Nos", so it cannot
            // be read as a bare number.
            EXPECT_NE(text(line.child("RATE")).find('/'), std::string::npos);
            // The first allocation carries the full amount of its stock line, so in these books a
            // line is not split over several ledgers.
            EXPECT_EQ(amount(line.child("ACCOUNTINGALLOCATIONS.LIST")), amount(line));
        }
    }
    // Makes sure the checks on stock lines ran on a fair number of vouchers.
    EXPECT_GT(invoices, 50);
}

TEST_F(SimAnswers, FormulasFilterVouchers)
{
    const Company &c = company(0);
    const std::string marker = "[K7-Q2]";
    // Mark one voucher through the control port, as a delivery would have.
    const std::uint32_t slot = c.byDate()[c.byDate().size() / 2];
    const std::string guid = c.voucherGuid(c.vouchers[slot]);
    auto put = control->Put(("/companies/" + c.guid + "/vouchers/" + guid).c_str(), R"({"narration": "Paid [K7-Q2]"})",
                            "application/json");
    ASSERT_TRUE(put);
    ASSERT_EQ(put->status, 200) << put->body;

    // Read after the edit above, so that the cut and the count below describe the same books that
    // the requests will see.
    const std::int64_t cut = c.lastAlterId - 15;
    std::size_t newer = 0;
    // Counts with the same strict comparison as the formula: a voucher whose alter id equals the
    // cut is left out.
    for (std::uint32_t s : c.byDate())
        newer += c.vouchers[s].ids.alterId > cut ? 1 : 0;
    struct Row {
        std::string formula;
        std::size_t expected;
    };
    // The formulas are placed in the request as they stand, so ">" and quotation marks are already
    // written as entities.
    const Row rows[] = {
        {"$AlterID &gt; " + std::to_string(cut), newer},
        {"$Narration Contains &quot;" + marker + "&quot;", 1},
        {"$narration contains &quot;[k7-q2]&quot;", 1}, // TDL names and Contains ignore case
    };
    for (const Row &row : rows) {
        // The filter refers to the formula by name, so both must use the same one, here "KivF".
        auto doc = exportDoc(exportRequest("KivMarker", "Voucher", "GUID, MASTERID, NARRATION, ISCANCELLED",
                                           companyVar("Sharma Traders Pvt Ltd") + rangeVars("20220401", "20991231"),
                                           filter("KivF"), formula("KivF", row.formula)));
        const auto found = objects(*doc, "VOUCHER");
        EXPECT_EQ(found.size(), row.expected) << row.formula;
        // The check for an empty result protects found[0], since the expectation on the size does
        // not stop the test.
        if (row.expected == 1 && !found.empty()) {
            EXPECT_EQ(text(found[0].child("GUID")), guid);
            EXPECT_EQ(text(found[0].child("MASTERID")), " " + std::to_string(c.vouchers[slot].ids.masterId));
        }
    }
}

TEST_F(SimAnswers, UnknownRequestsGetTallyPrimesRefusal)
{
    const std::string company = companyVar("Sharma Traders Pvt Ltd");
    // Near misses of the supported requests: a field and an operator that the filter does not
    // take, a filter with no formula behind it, an unsupported object type, a report instead of a
    // collection, a collection the request does not define, and text that is not XML.
    const std::string rows[] = {
        exportRequest("KivX", "Voucher", "GUID", company, filter("KivF"), formula("KivF", "$MasterID &gt; 5")),
        exportRequest("KivX", "Voucher", "GUID", company, filter("KivF"), formula("KivF", "$AlterID &gt;= 5")),
        exportRequest("KivX", "Voucher", "GUID", company, filter("KivMissing")),
        exportRequest("KivX", "Budget", "NAME", company),
        "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Data</TYPE><ID>Trial Balance</ID>"
        "</HEADER><BODY><DESC><STATICVARIABLES/></DESC></BODY></ENVELOPE>",
        "<ENVELOPE><HEADER><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Collection</TYPE><ID>Elsewhere</ID></HEADER></ENVELOPE>",
        "this is not XML",
    };
    for (const std::string &request : rows)
        EXPECT_EQ(toUtf8(post(request)), kUnknown) << request;
}

TEST_F(SimAnswers, UnknownCompanyGetsTallyPrimesLineError)
{
    // The name is passed already escaped, and the message must give it back so that one round of
    // parsing yields a plain "&".
    auto doc = exportDoc(exportRequest("KivGroups", "Group", "NAME, PARENT", companyVar("No Such &amp; Co")));
    EXPECT_EQ(text(doc->select_node("//LINEERROR").node()), "Could not set 'SVCurrentCompany' to 'No Such & Co'");
    // Unlike an unknown request, an unknown company gets a proper envelope, with status 0 where a
    // good answer has 1.
    EXPECT_EQ(text(doc->select_node("//STATUS").node()), "0");
}

TEST_F(SimAnswers, SameSeedGivesTheSameBooksByteForByte)
{
    const std::string request = exportRequest("KivVouchers", "Voucher", kVoucherFetch,
                                              companyVar("Gupta &amp; Sons Distributors") + rangeVars("20230101", "20230331"));
    // Built from the same options as the fixture's server, so equal answers show that the books
    // depend on the options and not on chance or time.
    TallySimServer twin(smallBooks());
    TallySimOptions otherSeed = smallBooks();
    otherSeed.books.seed = 8;
    TallySimServer other(otherSeed);
    // answer() gives the text directly, without HTTP or a wire encoding, so the comparisons below
    // concern the content alone.
    const std::string mine = sim.answer(request);
    // A refusal would also be identical on every server; the size shows that real vouchers are
    // being compared.
    EXPECT_GT(mine.size(), 10000u);
    EXPECT_EQ(twin.answer(request), mine);
    EXPECT_NE(other.answer(request), mine);
    // And the wire carries exactly that text.
    EXPECT_EQ(toUtf8(post(request)), mine);
}

TEST_F(SimAnswers, KeptVoucherFragmentsFollowChanges)
{
    const Company &c = company(0);
    const std::string request = exportRequest("KivVouchers", "Voucher", kVoucherFetch,
                                              companyVar("Sharma Traders Pvt Ltd") + rangeVars("20220401", "20991231"));
    // This export has to come before the changes: any voucher text kept from it would then turn up
    // as stale in the second export.
    const std::string before = toUtf8(post(request));
    std::uint32_t first = kNone;
    for (std::uint32_t slot : c.byDate()) {
        // Looks for a voucher with a party other than Cash, so that renaming the party's ledger
        // must change the text of that voucher although the voucher itself is not edited.
        if (c.vouchers[slot].party != kNone && c.vouchers[slot].party != c.findLedger("Cash")) {
            first = slot;
            break;
        }
    }
    ASSERT_NE(first, kNone);
    // A copy, because the rename below changes the name held in the books.
    const std::string party = c.ledgers[c.vouchers[first].party].name;
    // Rename the party ledger and alter another voucher; both must show.
    auto renamed = control->Put(("/companies/" + c.guid + "/ledgers/" + pathSegment(party)).c_str(),
                                R"({"name": "Renamed Party Ltd"})", "application/json");
    ASSERT_TRUE(renamed);
    ASSERT_EQ(renamed->status, 200) << renamed->body;
    const std::string guid = c.voucherGuid(c.vouchers[c.byDate().back()]);
    auto altered = control->Put(("/companies/" + c.guid + "/vouchers/" + guid).c_str(),
                                R"({"narration": "Changed later"})", "application/json");
    ASSERT_TRUE(altered);
    const std::string after = toUtf8(post(request));
    // The two paths to an answer must agree after the changes as well.
    EXPECT_EQ(after, sim.answer(request));
    EXPECT_NE(after.find("Renamed Party Ltd"), std::string::npos);
    EXPECT_NE(after.find("Changed later"), std::string::npos);
    // Shows that the new name came from the rename and was not in the generated books already.
    EXPECT_EQ(before.find("Renamed Party Ltd"), std::string::npos);
}

} // namespace
