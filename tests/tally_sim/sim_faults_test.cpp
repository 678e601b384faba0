// Faults of the stand-in, what a client sees of each, the count of requests by
// kind, and the control interface that sets them up.

#include "sim_test_support.h"

#include <nlohmann/json.hpp>

using namespace simtest;

namespace {

// The first company of the books; vouchersWith() relies on that when it looks into companies[0].
const std::string kCompany = "Sharma Traders Pvt Ltd";

std::string companies()
{
    return exportRequest("KivCompanies", "Company", "NAME, GUID, ALTMSTID, ALTVCHID");
}

// The marker becomes the whole narration, which is how a test finds its own voucher again. It is
// inserted without escaping, so it must not contain XML characters. The bank is debited with
// -500.00 and Cash credited with 500.00, so the voucher balances.
std::string cashSale(const std::string &marker)
{
    return importEnvelope(
        kCompany, "<VOUCHER VCHTYPE=\"Receipt\" ACTION=\"Create\" OBJVIEW=\"Accounting Voucher View\"><DATE>20240410</DATE>"
                  "<VOUCHERTYPENAME>Receipt</VOUCHERTYPENAME><NARRATION>"
                      + marker
                      + "</NARRATION><ALLLEDGERENTRIES.LIST><LEDGERNAME>HDFC Bank A/c</LEDGERNAME><ISDEEMEDPOSITIVE>Yes"
                        "</ISDEEMEDPOSITIVE><AMOUNT>-500.00</AMOUNT></ALLLEDGERENTRIES.LIST><ALLLEDGERENTRIES.LIST>"
                        "<LEDGERNAME>Cash</LEDGERNAME><ISDEEMEDPOSITIVE>No</ISDEEMEDPOSITIVE><AMOUNT>500.00</AMOUNT>"
                        "</ALLLEDGERENTRIES.LIST></VOUCHER>");
}

class SimFaults : public SimTest {
protected:
    std::size_t vouchersWith(const std::string &marker)
    {
        return sim.read([&](const Books &books) {
            const Company &c = *books.companies[0];
            std::size_t n = 0;
            // Compares the whole narration, so a marker that is just part of a longer text does
            // not count.
            for (std::uint32_t slot : c.byDate())
                n += c.vouchers[slot].narration == marker ? 1 : 0;
            return n;
        });
    }
};

TEST_F(SimFaults, ConnectionDropsWithoutAStatusLine)
{
    struct Row {
        FaultAction action;
        std::size_t written; // vouchers the import leaves behind
    };
    // Both faults look the same to the client; just the books tell whether the import was written
    // before the connection closed.
    const Row rows[] = {{FaultAction::DropBeforeApply, 0}, {FaultAction::DropAfterApply, 1}};
    int n = 0;
    for (const Row &row : rows) {
        // A marker of its own for each row keeps a voucher from one row out of the count of the
        // next.
        const std::string marker = "[drop-" + std::to_string(n++) + "]";
        // Raw bytes are read here because an HTTP client would report an error without showing
        // whether anything had arrived.
        sim.addFault({.kind = "import", .action = row.action});
        // Not a single byte comes back: no status line, the connection just closes.
        EXPECT_EQ(rawExchange(sim.port(), cashSale(marker)), "") << faultActionName(row.action);
        EXPECT_EQ(vouchersWith(marker), row.written) << faultActionName(row.action);
        auto res = client->Post("/", companies(), "text/xml");
        EXPECT_TRUE(res) << "only the import was hit";
    }
    // Requests are counted even when their answer is dropped.
    EXPECT_EQ(sim.requestCount("import"), 2);
}

TEST_F(SimFaults, WhatTheClientSeesOfEachFault)
{
    struct Row {
        Fault fault;
        bool answered; // an HTTP answer arrives at all
        int status;
        std::string bodyStart; // decoded
    };
    const Row rows[] = {
        {{.action = FaultAction::Html}, true, 200, "<!DOCTYPE html>"},
        {{.action = FaultAction::ResponseError, .text = "Tally is busy"}, true, 200, "<RESPONSE>Tally is busy</RESPONSE>"},
        {{.action = FaultAction::HttpStatus, .status = 503}, true, 503, "Service unavailable"},
        {{.action = FaultAction::Delay, .delayMs = 60}, true, 200, "<ENVELOPE>"},
        {{.action = FaultAction::CloseMidAnswer}, false, 0, ""},
    };
    for (const Row &row : rows) {
        // Each fault is used up by the one request that follows, so a row does not disturb the
        // next one.
        sim.addFault(row.fault);
        const auto started = std::chrono::steady_clock::now();
        auto res = client->Post("/", companies(), "text/xml");
        const auto took = std::chrono::steady_clock::now() - started;
        const std::string name(faultActionName(row.fault.action));
        // Must end the test on a mismatch, because the lines below read from res when an answer is
        // expected.
        ASSERT_EQ(static_cast<bool>(res), row.answered) << name;
        if (row.answered) {
            EXPECT_EQ(res->status, row.status) << name;
            EXPECT_EQ(toUtf8(res->body).substr(0, row.bodyStart.size()), row.bodyStart) << name;
        }
        if (row.fault.action == FaultAction::Delay) {
            // Only the lower bound is checked; a slow machine may take longer without anything
            // being wrong.
            EXPECT_GE(took, std::chrono::milliseconds(60));
        }
    }
    // Cut short: the status line and part of the body, then the close.
    sim.addFault({.action = FaultAction::CloseMidAnswer});
    const std::string cut = rawExchange(sim.port(), companies());
    EXPECT_EQ(cut.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    // The 16 skips the text "Content-Length: " itself, so that the conversion starts at the
    // digits.
    const std::size_t length = std::stoul(cut.substr(cut.find("Content-Length: ") + 16));
    // The body begins 4 bytes after the start of the blank line, so this compares the bytes that
    // arrived with the number announced.
    EXPECT_LT(cut.size() - cut.find("\r\n\r\n") - 4, length);
    // Garbage: bytes that are neither UTF-16 XML nor UTF-8 XML.
    sim.addFault({.action = FaultAction::Garbage});
    auto res = client->Post("/", companies(), "text/xml");
    ASSERT_TRUE(res);
    pugi::xml_document doc;
    EXPECT_FALSE(doc.load_buffer(res->body.data(), res->body.size()));
}

TEST_F(SimFaults, HangNeverAnswersAndStopsWithTheServer)
{
    // The kind of an export is the name of its collection, so this fault waits for a companies
    // request.
    sim.addFault({.kind = "KivCompanies", .action = FaultAction::Hang});
    httplib::Client impatient("127.0.0.1", sim.port());
    impatient.set_read_timeout(std::chrono::milliseconds(150));
    auto res = impatient.Post("/", companies(), "text/xml");
    EXPECT_FALSE(res);
    // A read error, not a connection error: the server took the connection and then stayed silent.
    EXPECT_EQ(res.error(), httplib::Error::Read);
    // A hanging connection must not keep the server from stopping.
    sim.addFault({.kind = "KivCompanies", .action = FaultAction::Hang});
    // The port is copied into the thread, so the thread does not touch sim while it is being
    // stopped. Its wait of 5000 ms is well above the 1500 ms allowed below, so a stop that waited
    // for this client would be noticed.
    std::thread waiting([port = sim.port()] { rawExchange(port, companies(), std::chrono::milliseconds(5000)); });
    // Gives the request time to arrive and hang before the server is told to stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto started = std::chrono::steady_clock::now();
    sim.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));
    // Destroying a thread that has not been joined ends the whole program.
    waiting.join();
}

TEST_F(SimFaults, FaultsHitOnlyTheNextRequestsOfTheirKind)
{
    // The count of 2 covers the first two voucher requests. The companies request in between does
    // not use it up, and the third voucher request gets a normal answer.
    sim.addFault({.kind = "KivVouchers", .action = FaultAction::ResponseError, .count = 2, .text = "busy"});
    const std::string vouchers = exportRequest("KivVouchers", "Voucher", "GUID",
                                               companyVar(kCompany) + rangeVars("20220401", "20220430"));
    EXPECT_EQ(toUtf8(post(companies())).substr(0, 10), "<ENVELOPE>");
    EXPECT_EQ(toUtf8(post(vouchers)), "<RESPONSE>busy</RESPONSE>");
    EXPECT_EQ(toUtf8(post(vouchers)), "<RESPONSE>busy</RESPONSE>");
    EXPECT_EQ(toUtf8(post(vouchers)).substr(0, 10), "<ENVELOPE>");
    // A fault that is used up disappears from the list.
    EXPECT_TRUE(sim.faults().empty());
    EXPECT_EQ(sim.requestCount("KivVouchers"), 3);
    EXPECT_EQ(sim.requestCount("KivCompanies"), 1);
}

TEST_F(SimFaults, ImportExceptionWritesNothing)
{
    sim.addFault({.kind = "import", .action = FaultAction::ImportException});
    const std::string raw = toUtf8(post(cashSale("[exc]")));
    // The answer is still a well-formed import result, so a client has to read the counters rather
    // than rely on the HTTP status.
    EXPECT_NE(raw.find("<EXCEPTIONS>1</EXCEPTIONS>"), std::string::npos);
    EXPECT_NE(raw.find("<CREATED>0</CREATED>"), std::string::npos);
    EXPECT_EQ(vouchersWith("[exc]"), 0u);
}

TEST_F(SimFaults, ControlPortSetsFaultsAndCountsRequests)
{
    auto added = control->Post("/faults", R"({"kind": "import", "action": "drop-after-apply", "count": 1})",
                               "application/json");
    ASSERT_TRUE(added);
    EXPECT_EQ(added->status, 201);
    // A client that sends the import again after losing the answer: two arrive, two are written.
    EXPECT_FALSE(client->Post("/", cashSale("[twice]"), "text/xml"));
    EXPECT_TRUE(client->Post("/", cashSale("[twice]"), "text/xml"));
    // Counted as "running". With the two imports this makes a total of 3, so requests to the
    // control port are not included.
    client->Get("/");
    auto counts = nlohmann::json::parse(control->Get("/requests")->body);
    EXPECT_EQ(counts["counts"]["import"], 2);
    EXPECT_EQ(counts["counts"]["running"], 1);
    EXPECT_EQ(counts["total"], 3);
    EXPECT_EQ(vouchersWith("[twice]"), 2u);
    EXPECT_EQ(control->Delete("/requests")->status, 204);
    EXPECT_TRUE(sim.requestCounts().empty());
    // An unknown action is refused with 400.
    EXPECT_EQ(control->Post("/faults", R"({"action": "explode"})", "application/json")->status, 400);
}

TEST_F(SimFaults, ControlPortOpensClosesAndEditsTheBooks)
{
    const std::string guid = company(1).guid;
    EXPECT_EQ(control->Post(("/companies/" + guid + "/close").c_str(), "", "application/json")->status, 200);
    // A closed company vanishes from the list, and a request that names it gets the same line
    // error as an unknown company.
    EXPECT_EQ(objects(*exportDoc(companies()), "COMPANY").size(), 1u);
    const std::string closed = exportRequest("KivGroups", "Group", "NAME", companyVar("Gupta &amp; Sons Distributors"));
    // In the raw text the apostrophes appear as entities; parsing would turn them back into plain
    // ones.
    EXPECT_NE(toUtf8(post(closed)).find("Could not set &apos;SVCurrentCompany&apos;"), std::string::npos);
    EXPECT_EQ(control->Post(("/companies/" + guid + "/open").c_str(), "", "application/json")->status, 200);
    EXPECT_EQ(objects(*exportDoc(companies()), "COMPANY").size(), 2u);

    // A new company, generated on request, with a voucher added by hand.
    auto made = control->Post("/companies",
                              R"({"name": "Fresh Start Traders", "seed": 3, "vouchers": 50, "booksFrom": "2024-04-01"})",
                              "application/json");
    ASSERT_TRUE(made);
    ASSERT_EQ(made->status, 201) << made->body;
    const nlohmann::json fresh = nlohmann::json::parse(made->body);
    EXPECT_EQ(fresh["vouchers"], 50);
    const std::string path = "/companies/" + fresh["guid"].get<std::string>() + "/vouchers";
    // The control port takes amounts as signed numbers in rupees with the debit negative: -25000
    // for Rent is exported as "-25000.00".
    auto added = control->Post(path.c_str(), R"({
        "date": "2024-06-01", "type": "Payment", "narration": "Rent for June",
        "ledgerEntries": [{"ledger": "Rent", "amount": -25000}, {"ledger": "HDFC Bank A/c", "amount": 25000}]})",
                               "application/json");
    ASSERT_TRUE(added);
    ASSERT_EQ(added->status, 201) << added->body;
    const nlohmann::json voucher = nlohmann::json::parse(added->body);
    const std::string exported = toUtf8(
        post(exportRequest("KivVouchers", "Voucher", "GUID, NARRATION, ALLLEDGERENTRIES",
                           companyVar("Fresh Start Traders") + rangeVars("20240601", "20240601"))));
    EXPECT_NE(exported.find(voucher["guid"].get<std::string>()), std::string::npos);
    EXPECT_NE(exported.find("<AMOUNT TYPE=\"Amount\">-25000.00</AMOUNT>"), std::string::npos);

    // This value dates from the creation of the company, before the voucher was added and deleted.
    const std::int64_t before = fresh["altVchId"];
    EXPECT_EQ(control->Delete((path + "/" + voucher["guid"].get<std::string>()).c_str())->status, 204);
    auto now = nlohmann::json::parse(control->Get(("/companies/" + fresh["guid"].get<std::string>()).c_str())->body);
    // Adding and deleting brings the number of vouchers back to 50 but leaves the counter higher,
    // so a client can notice a change that the number alone would hide.
    EXPECT_GT(now["altVchId"].get<std::int64_t>(), before);
    EXPECT_EQ(now["vouchers"], 50);
    EXPECT_EQ(control->Get((path + "/no-such").c_str())->status, 404);
    EXPECT_EQ(control->Post(path.c_str(), R"({"date": "2024-06-01", "type": "Nonsense"})", "application/json")->status, 400);
}

} // namespace
