/*
 * Covers the company side of the service: linking, uploading masters and vouchers, pruning,
 * reporting a sync, unlinking and the mirror report. Tests upload over HTTP and then compare both
 * the HTTP answer and the state read directly from the server, so a wrong answer and wrong storage
 * show up separately. Most steps need the id from linkCompany() first, because the paths below a
 * company are built from it. Refused uploads are followed by a look at the stored data, which must
 * be unchanged.
 */
#include "service_sim_fixture.h"

#include <regex>
#include <set>

namespace veltrix::service_sim::test {
namespace {

using TallyTest = ServiceSimTest;

// Splices guid and date into the text unescaped, so they must not contain quotes or backslashes.
// The entries balance at 118 and -118, and an omitted date gives 2024-05-01; later tests count on
// both.
Json voucher(const std::string &guid, std::int64_t alterId, const std::string &date = "2024-05-01")
{
    return Json::parse(R"({"guid": ")" + guid + R"(", "alterId": )" + std::to_string(alterId) + R"(, "date": ")" + date
                       + R"(", "voucherType": "Sales", "baseType": "Sales", "number": "S/1", "party": "Kiran Stores",
        "reference": null, "narration": null, "cancelled": false, "optional": false,
        "entries": [{"ledger": "Kiran Stores", "amount": 118}, {"ledger": "Sales", "amount": -118}],
        "bills": [], "items": []})");
}

// Keeps the order and any duplicates of the list, which the upsert test needs to show that the
// last voucher with a guid wins.
Json vouchersBody(std::initializer_list<Json> list)
{
    Json body = Json::object();
    body["vouchers"] = Json::array();
    for (const auto &v : list)
        body["vouchers"].push_back(v);
    return body;
}

// Checks the shape only: the fraction of a second may be missing, the closing Z may not, and month
// or hour values out of range would pass. A null gives false instead of throwing.
bool isIsoUtc(const Json &value)
{
    static const std::regex iso(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?Z)");
    return value.is_string() && std::regex_match(value.get<std::string>(), iso);
}

TEST_F(TallyTest, LinkCreatesOnceThenFindsByGuidWithinTheFirm)
{
    const std::string id = linkCompany("guid-1", "Alpha Traders");
    // Another user of the same firm links the same guid: the id stays and the name changes.
    EXPECT_EQ(linkCompany("guid-1", "Alpha Traders (renamed)", login("accountant@alpha.test")), id);

    const Json list = call("GET", "/tally/companies");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(keysOf(list[0]), Json::parse(R"(["id","guid","name","dataPath","booksFrom","tallyVersion","altMstId",
        "altVchId","syncedAlterId","lastSyncAt","lastSyncError","voucherCount","ledgerCount","stockItemCount",
        "lastVoucherDate","mirrorFirmId","mirrorReport"])"));
    EXPECT_EQ(list[0]["name"], "Alpha Traders (renamed)");
    EXPECT_EQ(list[0]["voucherCount"], 0);
    EXPECT_TRUE(list[0]["lastSyncAt"].is_null());

    // Another firm with the same Tally company gets a company of its own and sees only it.
    const std::string beta = login("owner@beta.test");
    EXPECT_EQ(call("GET", "/tally/companies", std::nullopt, beta), Json::array());
    EXPECT_NE(linkCompany("guid-1", "Alpha Traders", beta), id);
    // Another firm's company answers 404, just like an id that doesn't exist, so the answer
    // doesn't reveal that the company is there.
    refused(404, "POST", "/tally/companies/" + id + "/vouchers", vouchersBody({voucher("v1", 1)}), beta);
    refused(404, "POST", "/tally/companies/" + id + "/outbox/claim", std::nullopt, beta);
    refused(404, "DELETE", "/tally/companies/" + id, std::nullopt, beta);

    refused(422, "POST", "/tally/companies", Json::parse(R"({"guid": "", "name": "No guid"})"));
}

TEST_F(TallyTest, MastersAreReplacedAsAWhole)
{
    const std::string id = linkCompany("guid-1");
    const Json first = Json::parse(R"({
        "ledgers": [{"name": "Kiran Stores", "parent": "Sundry Debtors", "openingBalance": 100},
                    {"name": "Sales", "parent": "Sales Accounts", "openingBalance": 0}],
        "stockItems": [{"name": "Rice 25kg", "unit": "bag"}],
        "stockValues": [{"asOf": "2024-04-30", "value": 1500.5}]})");
    call("PUT", "/tally/companies/" + id + "/masters", first);
    EXPECT_EQ(server->masters(id), first);

    // Shares no ledger with the first upload, so a merge would give 3 ledgers and 1 item instead
    // of the 1 and 0 expected below.
    const Json second = Json::parse(R"({"ledgers": [{"name": "Cash", "parent": "Cash-in-Hand"}],
        "stockItems": [], "stockValues": []})");
    call("PUT", "/tally/companies/" + id + "/masters", second);
    EXPECT_EQ(server->masters(id), second);
    const Json company = call("GET", "/tally/companies")[0];
    EXPECT_EQ(company["ledgerCount"], 1);
    EXPECT_EQ(company["stockItemCount"], 0);

    // Lacks stockItems and stockValues. A partial upload is refused as a whole, and the second set
    // stays in place.
    refused(422, "PUT", "/tally/companies/" + id + "/masters", Json::parse(R"({"ledgers": []})"));
    EXPECT_EQ(server->masters(id), second);
}

TEST_F(TallyTest, VouchersAreUpsertedByGuidCountedAndPruned)
{
    const std::string id = linkCompany("guid-1");
    const std::string path = "/tally/companies/" + id + "/vouchers";

    Json altered = voucher("v1", 9);
    altered["narration"] = "changed in Tally";
    // Three vouchers but two guids: v1 comes twice, so the count is 2 and the later copy is the
    // one stored.
    EXPECT_EQ(call("POST", path, vouchersBody({voucher("v1", 1), voucher("v2", 2, "2024-06-30"), altered})),
              Json::parse(R"({"voucherCount": 2})"));
    EXPECT_EQ(server->vouchers(id, "v1")["vouchers"], Json::array({altered})); // stored as received, last one wins
    // v2 is replaced and v3 is new, so the count goes from 2 to 3. The new v2 also takes the
    // default date in place of 2024-06-30.
    EXPECT_EQ(call("POST", path, vouchersBody({voucher("v2", 3), voucher("v3", 4)}))["voucherCount"], 3);

    // A batch with one bad voucher stores nothing.
    Json bad = voucher("v4", 5);
    bad.erase("guid");
    // v5 is valid and comes before the bad one, so the count would rise to 4 if vouchers were
    // stored as they are read.
    refused(422, "POST", path, vouchersBody({voucher("v5", 6), bad}));
    // Posted by hand because send() takes a Json value, which can't hold malformed text. Text that
    // isn't JSON gives 400, JSON with wrong content gives 422.
    const auto broken = client()->Post(("/api/v1" + path).c_str(), {{"Authorization", "Bearer " + owner}},
                                       R"({"vouchers": [{"guid": "v6"},]})", "application/json");
    ASSERT_TRUE(broken);
    EXPECT_EQ(broken->status, 400);
    EXPECT_EQ(server->company(id)["voucherCount"], 3);

    // Of the three stored guids v2 isn't in the list and goes, leaving 2; a guid in the list that
    // was never stored is ignored.
    EXPECT_EQ(call("POST", path + "/prune", Json::parse(R"({"keep": ["v1", "v3", "never-uploaded"]})")),
              Json::parse(R"({"voucherCount": 2})"));
    std::set<std::string> guids;
    // Held in a variable so that the array the loop walks belongs to an object that outlives the
    // loop.
    const Json stored = server->vouchers(id);
    for (const auto &v : stored["vouchers"])
        guids.insert(v["guid"].get<std::string>());
    EXPECT_EQ(guids, (std::set<std::string>{"v1", "v3"}));
    const Json company = call("GET", "/tally/companies")[0];
    EXPECT_EQ(company["voucherCount"], 2);
    EXPECT_EQ(company["lastVoucherDate"], "2024-05-01");

    // An empty list is a valid request and removes all vouchers; it doesn't mean that nothing is
    // to be pruned.
    EXPECT_EQ(call("POST", path + "/prune", Json::parse(R"({"keep": []})"))["voucherCount"], 0);
}

// As the service's CDN: short answers uncompressed whatever the client accepts,
// long ones compressed.
TEST_F(TallyTest, OnlyLongAnswersAreCompressed)
{
    // Twelve companies with long names make the company list longer than the 1000 bytes checked
    // below.
    for (int i = 0; i < 12; ++i)
        linkCompany("guid-compressed-" + std::to_string(i), "Company With A Long Enough Name " + std::to_string(i));
    // Finds the first company again instead of adding one, so the list still has 12 entries.
    const std::string id = linkCompany("guid-compressed-0");
    // Sets Accept-Encoding itself, so both requests offer the same encodings and only the length
    // of the answer differs.
    const auto fetch = [&](const std::string &method, const std::string &path, const std::string &body) {
        httplib::Headers headers{{"Authorization", "Bearer " + owner}, {"Accept-Encoding", "br, gzip"}};
        auto c = client();
        return method == "GET" ? c->Get(("/api/v1" + path).c_str(), headers)
                               : c->Post(("/api/v1" + path).c_str(), headers, body, "application/json");
    };
    const auto small = fetch("POST", "/tally/companies/" + id + "/vouchers", vouchersBody({voucher("v-1", 1)}).dump());
    ASSERT_TRUE(small);
    ASSERT_EQ(small->status, 200) << small->body;
    EXPECT_LT(small->body.size(), 1000u);
    EXPECT_EQ(small->get_header_value("Content-Encoding"), "");
    EXPECT_EQ(Json::parse(small->body)["voucherCount"], 1);

    const auto large = fetch("GET", "/tally/companies", "");
    ASSERT_TRUE(large);
    ASSERT_EQ(large->status, 200) << large->body;
    EXPECT_GT(large->body.size(), 1000u);
    // Either encoding will do. The httplib client unpacks the body but leaves the header, so the
    // size above is the unpacked one and the body can be parsed directly.
    EXPECT_NE(large->get_header_value("Content-Encoding"), "");
    EXPECT_EQ(Json::parse(large->body).size(), 12u);
}

TEST_F(TallyTest, SyncDoneRecordsCountersAndSyncFailedTheError)
{
    const std::string id = linkCompany("guid-1");
    call("POST", "/tally/companies/" + id + "/sync-failed", Json::parse(R"({"error": "Tally is not running."})"));
    EXPECT_EQ(call("GET", "/tally/companies")[0]["lastSyncError"], "Tally is not running.");

    // 12.9 is cut to 12, not rounded to 13. A finished sync also clears the error left by the
    // failed one above.
    const Json done = call("POST", "/tally/companies/" + id + "/sync-done",
                           Json::parse(R"({"altMstId": 12.9, "altVchId": 40, "syncedAlterId": 38,
                                           "tallyVersion": "TallyPrime 5.0"})"));
    EXPECT_EQ(done["id"], id);
    EXPECT_EQ(done["altMstId"], 12);
    EXPECT_EQ(done["altVchId"], 40);
    EXPECT_EQ(done["syncedAlterId"], 38);
    EXPECT_EQ(done["tallyVersion"], "TallyPrime 5.0");
    EXPECT_TRUE(isIsoUtc(done["lastSyncAt"])) << done["lastSyncAt"];
    EXPECT_TRUE(done["lastSyncError"].is_null());
    // The answer to sync-done has the same fields and values as the company's entry in the list.
    EXPECT_EQ(call("GET", "/tally/companies")[0], done);

    // A number sent as a string is refused, unlike one with a fraction.
    refused(422, "POST", "/tally/companies/" + id + "/sync-done", Json::parse(R"({"altMstId": "12"})"));
}

TEST_F(TallyTest, UnlinkRemovesTheCompanyAndItsData)
{
    const std::string id = linkCompany("guid-1");
    call("POST", "/tally/companies/" + id + "/vouchers", vouchersBody({voucher("v1", 1)}));
    server->enqueueOutbox(id, Json::parse(R"({"voucher": {"voucherType": "Sales"}})"));
    call("DELETE", "/tally/companies/" + id);
    EXPECT_EQ(call("GET", "/tally/companies"), Json::array());
    EXPECT_THROW(server->company(id), ApiError);
    // Linking again starts from nothing.
    const std::string again = linkCompany("guid-1");
    EXPECT_EQ(server->company(again)["voucherCount"], 0);
    EXPECT_EQ(server->outboxRows(again), Json::array());
}

TEST_F(TallyTest, MirrorReportComparesPartyBalancesWhenSwitchedOn)
{
    const std::string id = linkCompany("guid-1");
    call("PUT", "/tally/companies/" + id + "/masters", Json::parse(R"({
        "ledgers": [{"name": "Kiran Stores", "primaryGroup": "Sundry Debtors", "openingBalance": 100},
                    {"name": "Mehta Supplies", "primaryGroup": "Sundry Creditors", "openingBalance": -50},
                    {"name": "Sales", "primaryGroup": "Sales Accounts", "openingBalance": 0}],
        "stockItems": [{"name": "Rice"}], "stockValues": []})"));
    // Differs from v1 only in guid, alterId and the flag; if it were counted, the Tally balance
    // below would be 100 + 118 + 118 = 336.
    Json cancelled = voucher("v2", 2);
    cancelled["cancelled"] = true;
    call("POST", "/tally/companies/" + id + "/vouchers", vouchersBody({voucher("v1", 1), cancelled}));
    // Masters and vouchers are already there, so the report is null only because the mirror is
    // off.
    EXPECT_TRUE(call("GET", "/tally/companies")[0]["mirrorReport"].is_null());

    server->setMirror(id, Json::parse(R"({"enabled": true, "appBalances": {"Kiran Stores": 200}})"));
    const Json company = call("GET", "/tally/companies")[0];
    EXPECT_EQ(company["mirrorFirmId"], server->company(id)["firmId"]);
    // Kiran Stores opens at 100 and v1 adds 118, which gives 218 against the 200 set for the app.
    // The two parties are the ledgers under Sundry Debtors and Sundry Creditors; Sales isn't one.
    // The cancelled voucher appears under skipped and not among the invoices.
    EXPECT_EQ(company["mirrorReport"], Json::parse(R"({"parties": 2, "items": 1, "invoices": 1, "payments": 0,
        "expenses": 0, "mismatches": [{"party": "Kiran Stores", "app": 200.0, "tally": 218.0}],
        "skipped": {"cancelled": 1, "optional": 0}})"));
}

} // namespace
} // namespace veltrix::service_sim::test
