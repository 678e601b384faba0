/*
 * Checks the repository for the tally endpoints by letting it talk HTTP to a loopback server that
 * gives a prepared answer and records what it received. The table-driven part runs one operation
 * per row and compares method, path, headers and exact body, while the row's own function checks
 * the parsed result. The second part feeds answers that are refused, incomplete or of the wrong
 * type and checks which exception or partial result comes out. An answer has to be set before the
 * call that consumes it.
 */
#include "core/api_client.h"
#include "core/api_exception.h"
#include "core/token_store.h"
#include "data/models/json_read.h"
#include "data/repositories/tally_repository.h"
#include "support/await_task.h"
#include "support/loopback_server.h"

#include <gtest/gtest.h>

using namespace veltrix;
using namespace veltrix::test;
using namespace std::chrono_literals;
using OJson = nlohmann::ordered_json;

namespace {

// Ids that would change the path if they were inserted unencoded.
const std::string kCompany = "c/1?x";
// The company id as one encoded segment: "/" becomes %2F and "?" becomes %3F, so neither can split
// the path or start a query.
const std::string kCompanyPath = "/api/v1/tally/companies/c%2F1%3Fx";
const std::string kRow = "r 1/#";
// Here the space becomes %20, "/" becomes %2F and "#" becomes %23.
const std::string kRowPath = kCompanyPath + "/outbox/r%201%2F%23";

// Both arguments are pasted in without escaping, so they must not hold quotes or backslashes. The
// guid follows from the name: "Kumar" gives "G-Kumar". altMstId is a fraction on purpose; the
// Companies row expects 12.9 to be read as 12.
std::string companyJson(const std::string &id, const std::string &name)
{
    return R"({"id":")" + id + R"(","guid":"G-)" + name + R"(","name":")" + name
           + R"(","dataPath":null,"altMstId":12.9,"altVchId":5,"syncedAlterId":100,"lastSyncAt":null,)"
             R"("voucherCount":3,"ledgerCount":4,"stockItemCount":0,"mirrorFirmId":"m1"})";
}

const std::string kVoucher = R"({"voucherType":"Sales","baseType":"Sales","date":"2024-04-01","party":"Ravi",)"
                             R"("entries":[{"ledger":"Ravi","amount":118}],"items":[]})";
// The claim tests also parse this text and damage single fields of it, so it must stay a complete,
// readable claim.
const std::string kClaim = R"({"id":"r1","action":"create","voucher":)" + kVoucher
                           + R"(,"targetGuid":null,"marker":"VX-1","attempts":2})";
const std::string kOutboxRow = R"({"id":"r1","action":"alter","status":"failed","voucher":)" + kVoucher
                               + R"(,"total":118.5,"marker":"VX-1","attempts":3,"error":"No ledger",)"
                                 R"("createdAt":"2024-04-01T10:00:00Z","postedAt":null})";

TallyLedger ledger()
{
    TallyLedger l;
    l.name = "Ravi";
    l.parent = "Sundry Debtors";
    l.primaryGroup = "Sundry Debtors";
    l.openingBalance = -250.5;
    return l;
}

TallyVoucher voucher()
{
    TallyVoucher v;
    v.guid = "vg-1";
    v.alterId = 41;
    v.date = "2024-04-02";
    v.voucherType = "Sales";
    v.baseType = "Sales";
    v.entries = {{"Ravi", 118}, {"Sales", -118}};
    return v;
}

// One row of the table: what the server answers, what is called, and what must have gone over the
// wire.
struct OperationRow {
    const char *name;
    std::string answer; // the service's 200 answer
    // A failed ASSERT inside this function leaves only the function; the request checks after it
    // still run.
    std::function<void(TallyRepository &)> call; // runs the operation and checks its result
    std::string method;
    std::string target;
    // An empty string would not do for "no body", because the test then also demands that the
    // content type header is absent.
    std::optional<std::string> body; // exact; nullopt: no body at all

    // Found by GoogleTest through the argument's type; failure messages then show the row's name
    // instead of a dump of its bytes.
    friend void PrintTo(const OperationRow &row, std::ostream *out) { *out << row.name; }
};

class TallyRepositoryOperations : public ::testing::TestWithParam<OperationRow> { };

} // namespace

// Builds a fresh server, token store, client and repository for each row, so the request count
// starts at zero and no row sees another's answer.
TEST_P(TallyRepositoryOperations, SendOneRequestAndReadTheAnswer)
{
    const OperationRow &row = GetParam();
    LoopbackServer server;
    server.answer(200, row.answer);
    MemoryTokenStore tokens("h.p.s");
    ApiClient api(tokens, server.apiBaseUrl(), ApiTimeouts{5s, 5s});
    TallyRepository repository(api);

    row.call(repository);

    // Stops here unless exactly one request came in: a repeated or missing call would make the
    // last request meaningless.
    ASSERT_EQ(server.requestCount(), 1u);
    const RecordedRequest request = server.lastRequest();
    EXPECT_EQ(request.method, row.method);
    EXPECT_EQ(request.target, row.target);
    // The token in the store must arrive unchanged behind "Bearer ", for operations with and
    // without a body alike.
    EXPECT_EQ(request.header("authorization"), "Bearer h.p.s");
    if (row.body) {
        EXPECT_EQ(request.body, *row.body);
        EXPECT_EQ(request.header("content-type"), "application/json");
    } else {
        EXPECT_EQ(request.body, "");
        EXPECT_FALSE(request.hasHeader("content-type"));
    }
}

namespace {

// Half as long again as the 1000 characters that a reported sync error may have.
const std::string k1500(1500, 'e');

// The rows are built from the strings above while the program starts. Within one source file such
// objects are initialised from top to bottom, so those strings must stay defined before this
// table.
const OperationRow kOperationRows[] =
    {
        {"Companies", "[" + companyJson("c1", "Beta") + "," + companyJson("c2", "Alpha") + "]",
         [](TallyRepository &r) {
    const auto companies = runTask(r.companies());
    ASSERT_EQ(companies.size(), 2u);
    EXPECT_EQ(companies[0].name, "Beta"); // the service's order
    EXPECT_EQ(companies[1].id, "c2");
    EXPECT_EQ(companies[0].altMstId, 12);
         },
         "GET", "/api/v1/tally/companies", std::nullopt},
        {"Link", companyJson("c1", "Kumar"),
         [](TallyRepository &r) {
    // The two alt ids are set here but do not appear in the expected body: linking does not send
    // them.
    TallyCompanyInfo info{
        .name = "Kumar", .guid = "G-Kumar", .booksFrom = "2024-04-01", .dataPath = std::nullopt, .altMstId = 3, .altVchId = 4};
    EXPECT_EQ(runTask(r.link(info, std::string("TallyPrime 4.1"))).id, "c1");
         },
         "POST", "/api/v1/tally/companies",
         R"({"guid":"G-Kumar","name":"Kumar","dataPath":null,"booksFrom":"2024-04-01","tallyVersion":"TallyPrime 4.1"})"},
                   {"LinkWithoutVersion", companyJson("c1", "Kumar"),
                    [](TallyRepository &r) {
    // A missing booksFrom, and the missing version below, must be sent as explicit nulls and not
    // left out. The backslash in the path is doubled by JSON.
    TallyCompanyInfo info{.name = "K", .guid = "G", .booksFrom = std::nullopt, .dataPath = std::string("C:\\Data")};
    runTask(r.link(info, std::nullopt));
                    },
                    "POST", "/api/v1/tally/companies",
                    R"({"guid":"G","name":"K","dataPath":"C:\\Data","booksFrom":null,"tallyVersion":null})"},
    {"Unlink", "", [](TallyRepository &r) { runTask(r.unlink(kCompany)); }, "DELETE", kCompanyPath, std::nullopt},
    {"PutMastersWithoutStock", "", [](TallyRepository &r) { runTask(r.putMasters(kCompany, {ledger()}, {}, {})); }, "PUT",
     kCompanyPath + "/masters", R"({"ledgers":[)" + ledger().toJson().dump() + R"(],"stockItems":[],"stockValues":[]})"},
    {"PutMastersInOrder", "",
     [](TallyRepository &r) {
    // Two stock values with different dates show that the list is sent in the order given. The
    // empty ledger list still appears as [].
    runTask(r.putMasters(kCompany, {}, {TallyStockItem{.name = "Rice"}},
                         {TallyStockValue{"2024-04-30", 10.5}, TallyStockValue{"2024-05-31", 12}}));
     },
     "PUT", kCompanyPath + "/masters",
     R"({"ledgers":[],"stockItems":[)" + TallyStockItem{.name = "Rice"}.toJson().dump() + R"(],"stockValues":[)"
         + TallyStockValue{"2024-04-30", 10.5}.toJson().dump() + "," + TallyStockValue{"2024-05-31", 12}.toJson().dump()
         + "]}"},
    {"PostVouchers", R"({"voucherCount":12.0,"other":true})",
     [](TallyRepository &r) {
    // The count arrives as 12.0 and is accepted as 12; the unknown field beside it is ignored.
    EXPECT_EQ(runTask(r.postVouchers(kCompany, {voucher(), voucher()})), 12);
     },
     "POST", kCompanyPath + "/vouchers",
     R"({"vouchers":[)" + voucher().toJson().dump() + "," + voucher().toJson().dump() + "]}"},
    {"Prune", R"({"voucherCount":7})",
     [](TallyRepository &r) {
    EXPECT_EQ(runTask(r.prune(kCompany, {"g1", "g2"})), 7);
     },
     "POST", kCompanyPath + "/vouchers/prune", R"({"keep":["g1","g2"]})"},
    {"PruneWritesAnyGuidAsItsDocumentWould", R"({"voucherCount":2})",
     [](TallyRepository &r) {
    // The quote, backslash and line break must be escaped as JSON asks, and the valid two-byte é
    // passes through as it is. The lone byte FF is not UTF-8 and becomes the replacement
    // character, EF BF BD on the wire, instead of making the call fail.
    EXPECT_EQ(runTask(r.prune(kCompany, {"a\"b\\c\n", "caf\xC3\xA9 \xFF"})), 2);
     },
     "POST", kCompanyPath + "/vouchers/prune",
     R"({"keep":["a\"b\\c\n","caf)"
     "\xC3\xA9 \xEF\xBF\xBD"
     R"("]})"},
    {"SyncDone", companyJson("c/1?x", "Kumar"),
     [](TallyRepository &r) {
    // The result is the company in the answer, hence 100 from companyJson and not the 3 that was
    // sent.
    EXPECT_EQ(runTask(r.syncDone(kCompany, 1, 2, 3, std::string("TallyPrime 5.0"))).syncedAlterId, 100);
     },
     "POST", kCompanyPath + "/sync-done", R"({"altMstId":1,"altVchId":2,"syncedAlterId":3,"tallyVersion":"TallyPrime 5.0"})"},
    {"SyncFailedCutsTo1000", "", [](TallyRepository &r) { runTask(r.syncFailed(kCompany, k1500)); }, "POST",
     kCompanyPath + "/sync-failed", R"({"error":")" + std::string(1000, 'e') + R"("})"},
    {"SyncFailedKeeps1000", "", [](TallyRepository &r) { runTask(r.syncFailed(kCompany, std::string(1000, 'e'))); },
     "POST", kCompanyPath + "/sync-failed", R"({"error":")" + std::string(1000, 'e') + R"("})"},
    {"ClaimOutbox", "[" + kClaim + "]",
     [](TallyRepository &r) {
    const auto claims = runTask(r.claimOutbox(kCompany));
    ASSERT_EQ(claims.size(), 1u);
    EXPECT_EQ(claims[0].marker, "VX-1");
    EXPECT_EQ(claims[0].attempts, 2);
    EXPECT_EQ(claims[0].voucher.party, "Ravi");
     },
     "POST", kCompanyPath + "/outbox/claim", std::nullopt},
    {"ReportOutboxOkOnly", "", [](TallyRepository &r) { runTask(r.reportOutbox(kCompany, kRow, true)); }, "POST",
     kRowPath + "/result", R"({"ok":true})"},
    {"ReportOutboxWithErrorAndMasterId", "",
     [](TallyRepository &r) {
    // Both optional texts are given here and so both are sent. The row before gives neither, and
    // its body has no such keys at all, unlike the nulls that link sends.
    runTask(r.reportOutbox(kCompany, kRow, false, std::string("Ledger missing"), std::string("77")));
     },
     "POST", kRowPath + "/result", R"({"ok":false,"error":"Ledger missing","masterId":"77"})"},
    {"Outbox", "[" + kOutboxRow + "]",
     [](TallyRepository &r) {
    // The path asks for unsent rows only; the status of each row is then taken from the answer as
    // plain text.
    const auto rows = runTask(r.outbox(kCompany));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].status, "failed");
    EXPECT_EQ(rows[0].total, 118.5);
    EXPECT_EQ(rows[0].error, "No ledger");
     },
     "GET", kCompanyPath + "/outbox?status=unsent", std::nullopt},
    {"RetryVoucher", "", [](TallyRepository &r) { runTask(r.retryVoucher(kCompany, kRow)); }, "POST",
     kRowPath + "/retry", std::nullopt},
    {"DiscardVoucher", "", [](TallyRepository &r) { runTask(r.discardVoucher(kCompany, kRow)); }, "DELETE", kRowPath,
     std::nullopt},
    };

} // namespace

// Names the test instances after the rows. GoogleTest requires these names to be unique and to
// consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, TallyRepositoryOperations, ::testing::ValuesIn(kOperationRows),
                         [](const auto &row) { return std::string(row.param.name); });

// ---- Answers that cannot be used ----

class TallyRepositoryAnswers : public ::testing::Test {
protected:
    // The order of these members matters: the client refers to the token store and the server's
    // address, and the repository to the client, so each must be built after what it uses.
    LoopbackServer server;
    MemoryTokenStore tokens;
    ApiClient api{tokens, server.apiBaseUrl(), ApiTimeouts{5s, 5s}};
    TallyRepository repository{api};
};

TEST_F(TallyRepositoryAnswers, OneUnreadableCompanyFailsTheWholeList)
{
    // The second company has no name. The readable first one is not returned either, as a
    // shortened list would look complete to the caller.
    server.answer(200, "[" + companyJson("c1", "A") + R"(,{"id":"c2","guid":"g","altMstId":1})" + "]");
    EXPECT_THROW(runTask(repository.companies()), JsonReadError);
}

// The JSON is valid but its outermost type is wrong: an object where a list is expected, then a
// list where a company is expected.
TEST_F(TallyRepositoryAnswers, AnswersOfTheWrongTypeFailWithAnApiException)
{
    server.answer(200, R"({"companies":[]})");
    EXPECT_THROW(runTask(repository.companies()), ApiException);
    server.answer(200, "[]");
    EXPECT_THROW(runTask(repository.link(TallyCompanyInfo{.name = "n", .guid = "g"}, std::nullopt)), ApiException);
    server.answer(200, "{}");
    EXPECT_THROW(runTask(repository.claimOutbox("c1")), ApiException);
}

// Unlike the company list, a claim survives bad rows. A row whose id can be read is returned with
// the reason in unreadable, so that it can still be reported under that id.
TEST_F(TallyRepositoryAnswers, AClaimIsReadRowByRow)
{
    nlohmann::json noDate = nlohmann::json::parse(kClaim);
    noDate["id"] = "r2";
    noDate["voucher"].erase("date");
    nlohmann::json badEntry = nlohmann::json::parse(kClaim);
    badEntry["id"] = "r3";
    // The braces make a list with one object, {"amount":5}, so the entry lacks its ledger.
    badEntry["voucher"]["entries"] = {{{"amount", 5}}};
    nlohmann::json noId = nlohmann::json::parse(kClaim);
    noId.erase("id");
    // Five rows go out: a good one, one without a date, one without an id, the bare number 7, and
    // one with the bad entry. Three come back, in the same order.
    server.answer(200, "[" + kClaim + "," + noDate.dump() + "," + noId.dump() + ",7," + badEntry.dump() + "]");

    const auto claims = runTask(repository.claimOutbox("c1"));

    ASSERT_EQ(claims.size(), 3u) << "a row without a readable id cannot be reported: left out";
    EXPECT_EQ(claims[0].marker, "VX-1");
    EXPECT_EQ(claims[0].unreadable, std::nullopt);
    EXPECT_EQ(claims[1].id, "r2");
    // The text names the field that stopped the reading, here the date and below the ledger of the
    // nested entry.
    EXPECT_EQ(claims[1].unreadable, "The service's voucher could not be read: no valid \"date\" (text expected).");
    EXPECT_EQ(claims[2].id, "r3");
    EXPECT_EQ(claims[2].unreadable, "The service's voucher could not be read: no valid \"ledger\" (text expected).");
}

// Digits in quotes, a missing field and null are all refused instead of being converted or read as
// zero. Both operations that return the count are held to this.
TEST_F(TallyRepositoryAnswers, AVoucherCountMustBeANumber)
{
    for (const char *answer : {R"({"voucherCount":"12"})", R"({})", R"({"voucherCount":null})"}) {
        server.answer(200, answer);
        EXPECT_THROW(runTask(repository.postVouchers("c1", {})), JsonReadError) << answer;
        EXPECT_THROW(runTask(repository.prune("c1", {})), JsonReadError) << answer;
    }
}

// The message and code inside the error object of the answer must reach the caller word for word.
TEST_F(TallyRepositoryAnswers, ARefusalCarriesTheServiceMessage)
{
    server.answer(409, R"({"error":{"message":"This company belongs to another firm.","code":"FIRM"}})");
    try {
        runTask(repository.link(TallyCompanyInfo{.name = "n", .guid = "g"}, std::nullopt));
        ADD_FAILURE() << "linked";
    } catch (const ApiException &e) {
        EXPECT_EQ(e.message(), "This company belongs to another firm.");
        EXPECT_EQ(e.code(), "FIRM");
    }
}

// Encoding cannot help with these ids: "." and ".." keep their special meaning in a path, and an
// empty one leaves no segment. They are refused before anything is sent, as the request count
// shows.
TEST_F(TallyRepositoryAnswers, AnIdThatIsNoPathSegmentSendsNothing)
{
    EXPECT_THROW(runTask(repository.unlink("..")), ApiException);
    EXPECT_THROW(runTask(repository.discardVoucher("c1", "")), ApiException);
    EXPECT_THROW(runTask(repository.claimOutbox(".")), ApiException);
    EXPECT_EQ(server.requestCount(), 0u);
}
