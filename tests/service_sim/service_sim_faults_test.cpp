/*
 * Checks how the simulated service fails on demand: a test arms a fault for an endpoint, sends
 * real HTTP requests and looks at what the client gets. A fault carries the number of requests it
 * hits and leaves the server's list once they are used up, while requestCounts() counts faulted
 * requests like served ones. The last test drives the same functions through the separate control
 * port and watches their effect on the service port through the fixture's helpers.
 */
#include "service_sim_fixture.h"

#include <future>
#include <thread>

namespace veltrix::service_sim::test {
namespace {

using FaultsTest = ServiceSimTest;

// Leaves the other fields, such as body and hang, at the defaults of Fault; callers that need them
// set them on the returned copy.
Fault fault(const std::string &endpoint, FaultKind kind, int count = 1, bool after = false)
{
    Fault f;
    f.endpoint = endpoint;
    f.kind = kind;
    f.count = count;
    f.afterHandling = after;
    return f;
}

TEST_F(FaultsTest, EachFaultHitsTheNextRequestsOfItsEndpointOnly)
{
    // The checks return void, as the ASSERT_ macros require, and a failed ASSERT_ leaves only the
    // check, so the loop below still reaches the next row. Rows that need an extra field build
    // their Fault in a lambda called on the spot.
    const struct {
        const char *name;
        Fault armed;
        std::function<void(const httplib::Result &)> check;
    } rows[] =
        {
            {"500 with the error body", fault("companies", FaultKind::Http500),
             [](const httplib::Result &res) {
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 500);
        EXPECT_TRUE(Json::parse(res->body)["error"]["message"].is_string());
             }},
            {"503 with an HTML page",
             [] {
        Fault f = fault("companies", FaultKind::Http503);
        f.body = "<html><body>Bad gateway</body></html>";
        return f;
             }(),
             [](const httplib::Result &res) {
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 503);
        EXPECT_EQ(res->get_header_value("Content-Type").rfind("text/html", 0), 0u);
            }},
        {"malformed JSON", fault("companies", FaultKind::MalformedJson),
         [](const httplib::Result &res) {
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_FALSE(Json::accept(res->body));
         }},
        {"dropped connection", fault("companies", FaultKind::DropConnection),
         [](const httplib::Result &res) { EXPECT_FALSE(res); }},
        {"hang longer than the client waits",
         [] {
        Fault f = fault("companies", FaultKind::Hang);
        // Longer than the 300 ms read timeout set in the loop, so the client gives up first, but
        // shorter than the 5 seconds client() starts with, which would outlast the hang.
        f.hang = std::chrono::milliseconds(1500);
        return f;
         }(),
         [](const httplib::Result &res) {
        ASSERT_FALSE(res);
        EXPECT_EQ(res.error(), httplib::Error::Read);
        }},
        };
    const std::string token = owner;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Fault armed = row.armed;
        armed.count = 2;
        server->armFault(armed);
        // Sent while the fault is armed: had it used up one of the two hits, the second request
        // below would be served and fail its check.
        call("GET", "/auth/me"); // another endpoint is not touched
        for (int i = 0; i < 2; ++i) {
            // A new client each time keeps a dropped or timed-out connection out of the next
            // request. call() can't be used here, as it reports anything but a 200 as a failure.
            auto c = client();
            c->set_read_timeout(0, 300 * 1000);
            row.check(c->Get("/api/v1/tally/companies", {{"Authorization", "Bearer " + token}}));
        }
        call("GET", "/tally/companies"); // the third request is served again
        EXPECT_TRUE(server->faults().empty());
    }
    // Five rows with two faulted requests and one served give 5 * 3 = 15; one /auth/me request per
    // row gives 5.
    EXPECT_EQ(server->requestCounts().at("companies"), 15);
    EXPECT_EQ(server->requestCounts().at("me"), 5);
}

TEST_F(FaultsTest, FaultAfterHandlingLosesTheAnswerButKeepsTheWork)
{
    const std::string company = linkCompany("guid-1");
    server->enqueueOutbox(company, Json::parse(R"({"voucher": {"voucherType": "Payment"}})"));
    // The last argument lets the claim do its work before the connection is cut, so the row moves
    // to "sending" although the client never learns of it.
    server->armFault(fault("claimOutbox", FaultKind::DropConnection, 1, true));

    EXPECT_FALSE(send("POST", "/tally/companies/" + company + "/outbox/claim", owner));
    const Json rows = server->outboxRows(company);
    EXPECT_EQ(rows[0]["status"], "sending");
    EXPECT_EQ(rows[0]["attempts"], 1);

    // With no timeout the lost claim counts as stuck at once; under the fixture's one hour the
    // next claim would come back empty. The lost claim was attempt 1, so this one is attempt 2.
    server->setClaimTimeout(std::chrono::milliseconds(0));
    const Json again = call("POST", "/tally/companies/" + company + "/outbox/claim");
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0]["attempts"], 2);
    EXPECT_EQ(server->requestCounts().at("claimOutbox"), 2);
}

TEST_F(FaultsTest, StopEndsAHangingRequest)
{
    Fault hang = fault("*", FaultKind::Hang);
    hang.hang = std::chrono::minutes(10);
    server->armFault(hang);
    auto pending = std::async(std::launch::async, [this] {
        httplib::Client c("127.0.0.1", server->port());
        c.set_read_timeout(600);
        return static_cast<bool>(c.Get("/api/v1/tally/companies", {{"Authorization", "Bearer " + owner}}));
    });
    // The count appears while the request is still hanging, so it marks the moment when stop() has
    // something to end. Stopping earlier might only show that a connection to a stopped server
    // fails.
    while (server->requestCounts().count("companies") == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // TearDown() calls stop() again, so it has to accept a server that is already stopped.
    server->stop();
    EXPECT_FALSE(pending.get());
}

TEST(HangTest, ClientsGivingUpFreeTheWorkersOfHangingRequests)
{
    // More hanging requests than the server has workers, one after another: unless a
    // worker is freed when its client goes away, the request after them would wait for
    // the hang to end.
    ServiceSimOptions options = testOptions();
    options.workerThreads = 3;
    ServiceSimServer server(options);
    server.start();
    Fault hang = fault("me", FaultKind::Hang, 5);
    hang.hang = std::chrono::minutes(10);
    server.armFault(hang);
    // Sends no token, so a request that is really handled answers 401, while a hanging one gives
    // an empty Result after the read timeout.
    const auto me = [&](int readTimeoutMs) {
        httplib::Client c("127.0.0.1", server.port());
        c.set_read_timeout(0, readTimeoutMs * 1000);
        return c.Get("/api/v1/auth/me");
    };
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(me(50));
    EXPECT_TRUE(server.faults().empty());
    // The five hits are used up, so this sixth request needs only a free worker, and 3 seconds is
    // far less than the 10-minute hang.
    const auto res = me(3000);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 401);
    server.stop();
}

TEST_F(FaultsTest, ControlInterfaceOverHttp)
{
    httplib::Client control("127.0.0.1", server->controlPort());
    const auto post = [&](const std::string &path, const std::string &body) {
        return control.Post(("/control" + path).c_str(), body, "application/json");
    };

    auto res = post("/accounts", R"({"email": "clerk@alpha.test", "password": "pw-1", "firm": "Alpha",
                                     "role": "accountant", "fullName": "Clerk"})");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << res->body;
    EXPECT_EQ(Json::parse(res->body)["firm"]["name"], "Alpha");
    EXPECT_FALSE(login("clerk@alpha.test", "pw-1").empty());
    EXPECT_EQ(post("/accounts", R"({"email": "clerk@alpha.test", "password": "x", "firm": "Alpha"})")->status, 409);

    const std::string company = linkCompany("guid-1");
    res = post("/companies/" + company + "/outbox",
               R"({"voucher": {"voucherType": "Receipt"}, "createdBy": "clerk@alpha.test"})");
    ASSERT_TRUE(res);
    EXPECT_EQ(Json::parse(res->body)["status"], "queued");
    EXPECT_EQ(Json::parse(control.Get(("/control/companies/" + company + "/outbox").c_str())->body).size(), 1u);

    EXPECT_EQ(post("/faults", R"({"endpoint": "claimOutbox", "kind": "http503", "count": 1})")->status, 200);
    // An unknown endpoint name is refused when the fault is armed; accepted, it would leave a
    // fault that never fires.
    EXPECT_EQ(post("/faults", R"({"endpoint": "claimOutbx", "kind": "http503"})")->status, 422);
    // Uses up the fault without claiming the row, so the next claim is attempt 1 and the one after
    // the timeout change is attempt 2. Both requests are counted, hence the 2 below.
    refused(503, "POST", "/tally/companies/" + company + "/outbox/claim");
    EXPECT_EQ(call("POST", "/tally/companies/" + company + "/outbox/claim").size(), 1u);

    const Json counts = Json::parse(control.Get("/control/requests")->body);
    EXPECT_EQ(counts["claimOutbox"], 2);
    EXPECT_EQ(control.Delete("/control/requests")->status, 200);
    EXPECT_EQ(Json::parse(control.Get("/control/requests")->body), Json::object());

    res = control.Put("/control/settings", R"({"claimTimeoutMs": 0})", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(Json::parse(res->body)["claimTimeoutMs"], 0);
    EXPECT_EQ(call("POST", "/tally/companies/" + company + "/outbox/claim")[0]["attempts"], 2);

    // A negative lifetime gives a token that has already expired, so no waiting is needed to see
    // it refused.
    res = post("/tokens", R"({"email": "owner@alpha.test", "expiresInSeconds": -5})");
    refused(401, "GET", "/auth/me", std::nullopt, Json::parse(res->body)["accessToken"].get<std::string>());
    EXPECT_EQ(control.Get("/control/companies/nope")->status, 404);
}

} // namespace
} // namespace veltrix::service_sim::test
