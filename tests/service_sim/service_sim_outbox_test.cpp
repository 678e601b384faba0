/*
 * Follows vouchers through the outbox, from being queued to being posted, failed, rejected or
 * discarded. Rows are enqueued, approved and rejected directly on the server, while claiming,
 * reporting results, retrying and discarding go over HTTP as the connector would do it. A claim
 * moves queued rows to "sending" and raises their attempts, and a result then ends the attempt.
 * Tests look at the outcome through row(), which reads the server's state without another request.
 */
#include "service_sim_fixture.h"

#include <regex>

namespace veltrix::service_sim::test {
namespace {

const Json kSale = Json::parse(R"({"voucherType": "Sales", "baseType": "Sales", "date": "2024-05-02",
    "number": "APP/7", "party": "Kiran Stores",
    "entries": [{"ledger": "Kiran Stores", "amount": 1180},
                {"ledger": "Sales", "amount": -1000}, {"ledger": "Output IGST", "amount": -180}],
    "items": [{"item": "Rice", "qty": 2, "unit": "bag", "rate": 500, "amount": 1000, "ledger": "Sales"}]})");

class OutboxTest : public ServiceSimTest {
protected:
    void SetUp() override
    {
        ServiceSimTest::SetUp();
        company = linkCompany("guid-1");
    }

    // The creator's role decides the first status: the owner's vouchers are queued at once, a
    // salesman's wait for approval and can't be claimed before that.
    std::string enqueue(const std::string &createdBy, const std::string &action = "create")
    {
        Json fields = Json::object();
        fields["voucher"] = kSale;
        fields["action"] = action;
        fields["createdBy"] = createdBy;
        return server->enqueueOutbox(company, fields)["id"].get<std::string>();
    }

    Json claim() const { return call("POST", "/tally/companies/" + company + "/outbox/claim"); }

    // Gives null when no row has the id, which is how a test sees that a row was discarded.
    Json row(const std::string &id) const
    {
        for (const auto &r : server->outboxRows(company))
            if (r["id"] == id)
                return r;
        return Json();
    }

    // Expects the report to be accepted with 200, even one that changes nothing; reports that must
    // be refused go through refused() instead.
    void report(const std::string &id, const Json &body) const
    {
        call("POST", "/tally/companies/" + company + "/outbox/" + id + "/result", body);
    }

    std::string company;
};

TEST_F(OutboxTest, ClaimHandsOutQueuedRowsOnceAndStuckRowsAgainAfterTheTimeout)
{
    const std::string queued = enqueue("owner@alpha.test");
    const std::string pending = enqueue("salesman@alpha.test"); // waits for approval
    EXPECT_EQ(row(pending)["status"], "pending_approval");

    const Json first = claim();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(keysOf(first[0]), Json::parse(R"(["id","action","voucher","targetGuid","marker","attempts"])"));
    EXPECT_EQ(first[0]["id"], queued);
    EXPECT_EQ(first[0]["voucher"], kSale);
    EXPECT_EQ(first[0]["attempts"], 1);
    EXPECT_EQ(row(queued)["status"], "sending");
    // Holds because testOptions() sets the claim timeout to an hour.
    EXPECT_EQ(claim(), Json::array()); // a row being sent is not handed out twice

    server->approveOutbox(pending, "Owner");
    const Json second = claim();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0]["id"], pending);

    // Both rows are still "sending", claimed once each, so without a timeout they come back
    // together in the order they were enqueued, with attempts going from 1 to 2.
    server->setClaimTimeout(std::chrono::milliseconds(0));
    const Json again = claim();
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0]["id"], queued);
    EXPECT_EQ(again[0]["attempts"], 2);
    // The marker stays the same across attempts, so a voucher sent twice can be recognised as the
    // same one.
    EXPECT_EQ(again[0]["marker"], first[0]["marker"]);
    EXPECT_EQ(again[1]["attempts"], 2);
}

TEST_F(OutboxTest, ResultsPostOrFailRowsAndTheUserCanRetryOrDiscard)
{
    const std::string posted = enqueue("owner@alpha.test");
    const std::string refusedRow = enqueue("owner@alpha.test", "alter");
    const std::string waiting = enqueue("owner@alpha.test", "cancel");
    // Puts the three rows into "sending"; the third gets no valid result and stays there for the
    // conflict checks below.
    ASSERT_EQ(claim().size(), 3u);

    report(posted, Json::parse(R"({"ok": true, "masterId": "4711"})"));
    report(refusedRow, Json::parse(R"({"ok": false, "error": "Ledger 'Kiran Stores' does not exist!"})"));
    EXPECT_EQ(row(posted)["status"], "posted");
    EXPECT_EQ(row(posted)["masterId"], "4711");
    EXPECT_FALSE(row(posted)["postedAt"].is_null());
    EXPECT_EQ(row(refusedRow)["status"], "failed");
    EXPECT_EQ(row(refusedRow)["error"], "Ledger 'Kiran Stores' does not exist!");

    // A refusal arriving late from a second attempt does not undo a posted voucher.
    report(posted, Json::parse(R"({"ok": false, "error": "late"})"));
    EXPECT_EQ(row(posted)["status"], "posted");

    const std::string base = "/tally/companies/" + company + "/outbox/";
    refused(409, "DELETE", base + waiting); // being put into Tally right now
    refused(409, "POST", base + waiting + "/retry");
    // Retrying puts the failed row back to "queued" and clears its error; out of "sending", it may
    // then be discarded.
    call("POST", base + refusedRow + "/retry");
    EXPECT_EQ(row(refusedRow)["status"], "queued");
    EXPECT_TRUE(row(refusedRow)["error"].is_null());
    call("DELETE", base + refusedRow);
    EXPECT_TRUE(row(refusedRow).is_null());
    refused(404, "POST", base + refusedRow + "/result", Json::parse(R"({"ok": true})"));
    // The value of ok must be a boolean; a string is refused rather than read as true.
    refused(422, "POST", base + waiting + "/result", Json::parse(R"({"ok": "yes"})"));
}

TEST_F(OutboxTest, UnsentListShowsEverythingNotPostedInTheConnectorsShape)
{
    const std::string posted = enqueue("owner@alpha.test");
    ASSERT_EQ(claim().size(), 1u);
    // Posted before the other rows are enqueued, so this is the one row the unsent list has to
    // leave out.
    report(posted, Json::parse(R"({"ok": true})"));
    const std::string rejected = enqueue("salesman@alpha.test");
    server->rejectOutbox(rejected, "Wrong rate");
    const std::string queued = enqueue("accountant@alpha.test");

    const Json list = call("GET", "/tally/companies/" + company + "/outbox?status=unsent");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(keysOf(list[0]), Json::parse(R"(["id","action","status","voucher","total","marker","attempts","error",
        "createdBy","approvedBy","rejectReason","createdAt","postedAt"])"));
    EXPECT_EQ(list[0]["id"], rejected);
    EXPECT_EQ(list[0]["status"], "rejected");
    EXPECT_EQ(list[0]["rejectReason"], "Wrong rate");
    // Enqueued with the e-mail address, shown with the full name the fixture gave that account.
    EXPECT_EQ(list[0]["createdBy"], "User salesman@alpha.test");
    EXPECT_EQ(list[1]["id"], queued);
    // The party's entry in kSale is 1180, balanced by -1000 and -180.
    EXPECT_EQ(list[1]["total"], 1180.0);
    EXPECT_EQ(list[1]["attempts"], 0);
    EXPECT_TRUE(std::regex_match(list[1]["createdAt"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z)")));

    // Without the status filter the posted row is listed too: 1 posted, 1 rejected and 1 queued.
    EXPECT_EQ(call("GET", "/tally/companies/" + company + "/outbox").size(), 3u);
}

} // namespace
} // namespace veltrix::service_sim::test
