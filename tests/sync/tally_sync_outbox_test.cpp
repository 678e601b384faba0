// Outbox delivery against the stand-in TallyPrime and the stand-in service on
// loopback: vouchers made in the service reach the books, refusals come back
// with TallyPrime's words, and no voucher is ever written twice, whenever an
// answer goes missing.

#include "sync/sync_harness.h"

#include "features/tally/sync/tally_sync.h"

#include <gtest/gtest.h>

#include <iostream>
#include <random>

using namespace veltrix;
using namespace veltrix::synctest;

namespace {

const QDateTime kNow = at("2024-09-20 10:00");

// Names the generated books hold.
struct BookNames {
    std::string customer;
    std::string item;
    std::string unit;
};

OrderedJson payment(const std::string &date, double amount, const std::string &narration, const std::string &expense = "Rent")
{
    return {{"voucherType", "Payment"},
            {"baseType", "Payment"},
            {"date", date},
            {"narration", narration},
            {"entries", {{{"ledger", expense}, {"amount", amount}}, {{"ledger", "Cash"}, {"amount", -amount}}}},
            {"items", OrderedJson::array()}};
}

// Two items at 500 and 18 % IGST, on 30 days' credit.
OrderedJson salesInvoice(const BookNames &names, const std::string &date, const std::string &number)
{
    return {
        {"voucherType", "Sales"},
        {"baseType", "Sales"},
        {"date", date},
        {"number", number},
        {"party", names.customer},
        {"narration", "Thanks"},
        {"entries",
         {{{"ledger", names.customer},
           {"amount", 1180},
           {"bills", {{{"name", number}, {"type", "New Ref"}, {"creditDays", 30}, {"amount", 1180}}}}},
          {{"ledger", "Output IGST"}, {"amount", -180}}}},
        {"items",
         {{{"item", names.item}, {"qty", 2}, {"unit", names.unit}, {"rate", 500}, {"amount", 1000}, {"ledger", "Sales @ 18%"}}}}};
}

class OutboxDelivery : public StandInsTest {
protected:
    void SetUp() override
    {
        StandInsTest::SetUp();
        useCompany("Outbox Books");
        service->setClaimTimeout(std::chrono::hours(1));
    }

    // Generated books under a name of the test's choosing, linked on the service.
    void useCompany(const std::string &display)
    {
        tsim::CompanyPlan plan;
        plan.seed = 31;
        plan.index = s_next++;
        plan.name = display + " " + std::to_string(plan.index);
        plan.vouchers = 120;
        plan.months = 4;
        plan.booksFrom = 20240401;
        name = addCompany(*tally, plan);
        info = openCompany(tally->port(), name);
        companyId = runTask(session->repository.link(info, std::nullopt)).id;
        session->repository.clear();
        tally->resetRequestCounts();
        names = {};
        tally->read([&](const tsim::Books &b) {
            const tsim::Company &c = *b.openCompany(name);
            for (const tsim::Ledger &l : c.ledgers) {
                if (names.customer.empty() && !l.deleted && (l.parent == "North Zone Debtors" || l.parent == "Sundry Debtors"))
                    names.customer = l.name;
            }
            names.item = c.items.front().name;
            names.unit = c.items.front().unit;
        });
    }

    OrderedJson enqueue(const OrderedJson &voucher, const std::string &action = "create",
                        const std::optional<std::string> &target = std::nullopt)
    {
        return service->enqueueOutbox(companyId, {{"voucher", voucher},
                                                  {"action", action},
                                                  {"targetGuid", target ? OrderedJson(*target) : OrderedJson(nullptr)}});
    }

    TallyOutboxReport deliver(std::vector<TallySyncProgress> *progress = nullptr, std::uint16_t port = 0)
    {
        const auto client = tallyClient(port ? port : tally->port());
        TallySync sync(*client, session->repository, 200, [] { return kNow; });
        ProgressCallback onProgress;
        if (progress)
            onProgress = [progress](const TallySyncProgress &p) { progress->push_back(p); };
        return runTask(sync.sendOutbox(info, companyId, onProgress));
    }

    // The live vouchers of the books whose narration carries the marker.
    std::vector<tsim::Voucher> withMarker(const std::string &marker) const
    {
        return tally->read([&](const tsim::Books &b) {
            const tsim::Company &c = *b.openCompany(name);
            std::vector<tsim::Voucher> found;
            for (std::uint32_t slot : c.byDate()) {
                if (c.vouchers[slot].narration.find("[" + marker + "]") != std::string::npos)
                    found.push_back(c.vouchers[slot]);
            }
            return found;
        });
    }

    std::map<std::string, OrderedJson> rows() const { return keyed(service->outboxRows(companyId), "id"); }

    // The n-th live voucher of a type in the generated books: (GUID, date, number).
    std::tuple<std::string, std::string, std::string> generated(const std::string &type, int n = 0) const
    {
        return tally->read([&](const tsim::Books &b) {
            const tsim::Company &c = *b.openCompany(name);
            for (std::uint32_t slot : c.byDate()) {
                const tsim::Voucher &v = c.vouchers[slot];
                if (!v.cancelled && c.voucherTypes[v.type].name == type && n-- == 0)
                    return std::tuple(c.voucherGuid(v), tsim::isoDate(v.date), v.number);
            }
            throw std::runtime_error("no such voucher");
        });
    }

    std::string ledgerOf(const tsim::LedgerLine &line) const
    {
        return tally->read([&](const tsim::Books &b) { return b.openCompany(name)->ledgers[line.ledger].name; });
    }

    static inline int s_next = 0;
    std::string name;
    TallyCompanyInfo info;
    std::string companyId;
    BookNames names;
};

} // namespace

TEST_F(OutboxDelivery, CreateAlterAndCancelReachTheBooks)
{
    const auto [paymentGuid, paymentDate, paymentNumber] = generated("Payment");
    const auto [salesGuid, salesDate, salesNumber] = generated("Sales", 2);
    const OrderedJson created = enqueue(payment("2024-06-10", 5000, "June rent"));
    const OrderedJson invoice = enqueue(salesInvoice(names, "2024-06-12", "WEB/0001"));
    const OrderedJson altered = enqueue(payment(paymentDate, 7500, "", "Electricity Charges"), "alter", paymentGuid);
    OrderedJson cancelVoucher = payment(salesDate, 1, "Customer returned everything");
    cancelVoucher["voucherType"] = "Sales";
    cancelVoucher["baseType"] = "Sales";
    cancelVoucher["number"] = salesNumber;
    const OrderedJson cancelled = enqueue(cancelVoucher, "cancel");

    std::vector<TallySyncProgress> progress;
    EXPECT_EQ(deliver(&progress).sent, 4);

    EXPECT_EQ(progress, (std::vector<TallySyncProgress>{{"Sending vouchers to Tally (1 of 4)", 0.0},
                                                        {"Sending vouchers to Tally (2 of 4)", 0.25},
                                                        {"Sending vouchers to Tally (3 of 4)", 0.5},
                                                        {"Sending vouchers to Tally (4 of 4)", 0.75}}));
    // First attempts are written at once, without a lookup.
    EXPECT_EQ(tally->requestCount("KivMarker"), 0);
    EXPECT_EQ(tally->requestCount("import"), 3);
    EXPECT_EQ(tally->requestCount("cancel"), 1);

    const auto held = rows();
    for (const OrderedJson *row : {&created, &invoice, &altered, &cancelled}) {
        const OrderedJson &now = held.at(row->at("id").get<std::string>());
        EXPECT_EQ(now.at("status"), "posted") << now.dump();
        if (row != &cancelled) {
            const auto written = withMarker(row->at("marker").get<std::string>());
            ASSERT_EQ(written.size(), 1u) << now.dump();
            EXPECT_EQ(now.at("masterId"), std::to_string(written[0].ids.masterId));
        }
    }

    // The payment: debits are negative in TallyPrime.
    const tsim::Voucher rent = withMarker(created["marker"].get<std::string>()).at(0);
    EXPECT_EQ(rent.narration, "June rent [" + created["marker"].get<std::string>() + "]");
    EXPECT_EQ(rent.date, 20240610);
    ASSERT_EQ(rent.lines.size(), 2u);
    EXPECT_EQ(ledgerOf(rent.lines[0]), "Rent");
    EXPECT_EQ(rent.lines[0].amount, -500000);
    EXPECT_EQ(ledgerOf(rent.lines[1]), "Cash");
    EXPECT_EQ(rent.lines[1].amount, 500000);

    // The invoice: party debited with its bill, tax and stock credited.
    const tsim::Voucher sale = withMarker(invoice["marker"].get<std::string>()).at(0);
    EXPECT_TRUE(sale.invoice);
    EXPECT_EQ(sale.number, "WEB/0001");
    ASSERT_EQ(sale.lines.size(), 2u);
    EXPECT_EQ(ledgerOf(sale.lines[0]), names.customer);
    EXPECT_EQ(sale.lines[0].amount, -118000);
    ASSERT_EQ(sale.lines[0].bills.size(), 1u);
    EXPECT_EQ(sale.lines[0].bills[0].name, "WEB/0001");
    EXPECT_EQ(sale.lines[0].bills[0].creditDays, 30);
    EXPECT_EQ(sale.lines[0].bills[0].amount, -118000);
    EXPECT_EQ(sale.lines[1].amount, 18000);
    ASSERT_EQ(sale.stock.size(), 1u);
    EXPECT_EQ(sale.stock[0].qty, 2000);
    EXPECT_EQ(sale.stock[0].rate, 50000);
    EXPECT_EQ(sale.stock[0].amount, 100000);
    ASSERT_EQ(sale.stock[0].allocations.size(), 1u);
    EXPECT_EQ(sale.stock[0].allocations[0].amount, 100000);

    // The alteration keeps the voucher (same GUID) and replaces its lines.
    const tsim::Voucher changed = withMarker(altered["marker"].get<std::string>()).at(0);
    EXPECT_EQ(tally->read([&](const tsim::Books &b) { return b.openCompany(name)->voucherGuid(changed); }), paymentGuid);
    EXPECT_EQ(ledgerOf(changed.lines.at(0)), "Electricity Charges");
    EXPECT_EQ(changed.lines.at(0).amount, -750000);

    // The cancelled sale keeps its number and date and loses its entries.
    tally->read([&](const tsim::Books &b) {
        const tsim::Company &c = *b.openCompany(name);
        const tsim::Voucher &v = c.vouchers[c.findVoucherByGuid(salesGuid)];
        EXPECT_TRUE(v.cancelled);
        EXPECT_TRUE(v.lines.empty());
        EXPECT_NE(v.narration.find(cancelled["marker"].get<std::string>()), std::string::npos);
    });

    // Nothing is handed out again.
    EXPECT_EQ(deliver().sent, 0);
    EXPECT_EQ(tally->requestCount("import"), 3);
}

struct Refusal {
    const char *name;
    std::function<void(OrderedJson &voucher, tsim::TallySimServer &tally)> spoil;
    const char *error;
};

const Refusal kRefusals[] =
    {
        {"UnknownLedger",
         [](OrderedJson &voucher, tsim::TallySimServer &) { voucher["entries"][0]["ledger"] = "No Such Ledger"; },
         "Ledger 'No Such Ledger' does not exist!"},
        {"Unbalanced", [](OrderedJson &voucher, tsim::TallySimServer &) { voucher["entries"][1]["amount"] = -4990; },
         "Voucher totals do not match! Dr: 5,000.00 Dr Cr: 4,990.00 Cr Diff: 10.00 Dr"},
        {"ExceptionWithoutLineError",
         [](OrderedJson &, tsim::TallySimServer &tally) {
    tally.addFault({.kind = "import", .action = tsim::FaultAction::ImportException});
         },
         "Tally refused the voucher."},
        {"NothingWritten",
         [](OrderedJson &, tsim::TallySimServer &tally) {
    tally.addFault({.kind = "import", .action = tsim::FaultAction::ResponseError, .text = "Not now"});
         },
         "Tally did not take the voucher."},
              };

class OutboxRefusal : public OutboxDelivery, public ::testing::WithParamInterface<Refusal> { };

TEST_P(OutboxRefusal, IsReportedWithTallysWords)
{
    OrderedJson voucher = payment("2024-06-10", 5000, "June rent");
    GetParam().spoil(voucher, *tally);
    const OrderedJson row = enqueue(voucher);

    EXPECT_EQ(deliver().sent, 0);

    const OrderedJson now = rows().at(row["id"].get<std::string>());
    EXPECT_EQ(now.at("status"), "failed");
    EXPECT_EQ(now.at("error"), GetParam().error);
    EXPECT_TRUE(withMarker(row["marker"].get<std::string>()).empty());
}

INSTANTIATE_TEST_SUITE_P(Refusals, OutboxRefusal, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal> &row) { return row.param.name; });

// An answer to an import that TallyPrime carried out but that arrives spoilt:
// whether the voucher went in is not known, so nothing is reported, and the
// next attempt finds the voucher by its marker instead of writing it again.
struct SpoiltAnswer {
    const char *name;
    std::function<std::string(std::string)> spoil; // through a tap; null: the stand-in's own fault
};

const SpoiltAnswer kSpoiltAnswers[] = {
    {"Garbage", [](std::string) { return std::string("\x8f\x13\x01garbage\x7f\xfe", 12); }},
    {"Html", [](std::string) { return std::string("<!DOCTYPE html><html><body><h1>Proxy error</h1></body></html>"); }},
    {"CutOff", [](std::string answer) { return answer.substr(0, answer.size() / 2); }},
    {"CutOffAtTheCounters", [](std::string answer) { return answer.substr(0, answer.find("<CREATED>") + 10); }},
    {"ConnectionClosedMidAnswer", nullptr},
};

class OutboxSpoiltAnswer : public OutboxDelivery, public ::testing::WithParamInterface<SpoiltAnswer> { };

TEST_P(OutboxSpoiltAnswer, IsAnUnknownOutcomeSettledByTheMarker)
{
    service->setClaimTimeout(std::chrono::milliseconds(0));
    // The tap rewrites UTF-8 answers; the stand-in speaks UTF-16 again afterwards.
    tally->setEncoding(tsim::AnswerEncoding::Utf8);
    const std::shared_ptr<void> utf16Again(nullptr, [](void *) { tally->setEncoding(tsim::AnswerEncoding::Utf16LeBom); });
    TallyTap tap(tally->port());
    const std::uint16_t port = GetParam().spoil ? tap.port() : tally->port();
    if (GetParam().spoil) {
        auto spoilt = std::make_shared<bool>(false);
        tap.setRewrite([spoilt, spoil = GetParam().spoil](std::string answer) {
            if (*spoilt || answer.find("<IMPORTRESULT>") == std::string::npos)
                return answer;
            *spoilt = true;
            return spoil(std::move(answer));
        });
    } else {
        tally->addFault({.kind = "import", .action = tsim::FaultAction::CloseMidAnswer});
    }
    OrderedJson voucher = payment("2024-07-01", 900, "Tea and snacks");
    voucher["number"] = "P/17";
    const OrderedJson row = enqueue(voucher);
    const std::string marker = row["marker"].get<std::string>();

    const TallyOutboxReport first = deliver(nullptr, port);
    EXPECT_EQ(first.sent, 0);
    EXPECT_EQ(first.unsettled, std::vector<std::string>{"Payment P/17 of 01/07/2024"});
    EXPECT_EQ(withMarker(marker).size(), 1u) << "TallyPrime wrote it";
    EXPECT_EQ(rows().at(row["id"].get<std::string>()).at("status"), "sending") << "not reported as refused";
    EXPECT_EQ(session->repository.count("reportOutbox"), 0u);

    const TallyOutboxReport second = deliver(nullptr, port);
    EXPECT_EQ(second.sent, 1);
    EXPECT_TRUE(second.unsettled.empty());
    const auto written = withMarker(marker);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(tally->requestCount("import"), 1) << "never written twice";
    const OrderedJson now = rows().at(row["id"].get<std::string>());
    EXPECT_EQ(now.at("status"), "posted");
    EXPECT_EQ(now.at("masterId"), std::to_string(written[0].ids.masterId));
}

INSTANTIATE_TEST_SUITE_P(Answers, OutboxSpoiltAnswer, ::testing::ValuesIn(kSpoiltAnswers),
                         [](const ::testing::TestParamInfo<SpoiltAnswer> &row) { return row.param.name; });

TEST_F(OutboxDelivery, ARowThatCannotBeReadIsReportedAndTheOthersGoThrough)
{
    std::vector<OrderedJson> good;
    for (int i = 0; i < 2; ++i)
        good.push_back(enqueue(payment("2024-06-1" + std::to_string(i), 100 + i, "Good " + std::to_string(i))));
    OrderedJson undated = payment("2024-06-15", 300, "No date");
    undated.erase("date");
    const OrderedJson bad = enqueue(undated);
    for (int i = 2; i < 4; ++i)
        good.push_back(enqueue(payment("2024-06-1" + std::to_string(i), 100 + i, "Good " + std::to_string(i))));

    const TallyOutboxReport report = deliver();

    EXPECT_EQ(report.sent, 4);
    EXPECT_TRUE(report.unsettled.empty());
    const auto held = rows();
    const OrderedJson &failed = held.at(bad["id"].get<std::string>());
    EXPECT_EQ(failed.at("status"), "failed");
    EXPECT_EQ(failed.at("error"), "The service's voucher could not be read: no valid \"date\" (text expected).");
    for (const OrderedJson &row : good) {
        EXPECT_EQ(held.at(row["id"].get<std::string>()).at("status"), "posted");
        EXPECT_EQ(withMarker(row["marker"].get<std::string>()).size(), 1u);
    }
    EXPECT_EQ(tally->requestCount("import"), 4);

    // New vouchers keep coming through.
    const OrderedJson later = enqueue(payment("2024-06-20", 700, "Later"));
    EXPECT_EQ(deliver().sent, 1);
    EXPECT_EQ(rows().at(later["id"].get<std::string>()).at("status"), "posted");
}

TEST_F(OutboxDelivery, ControlCharactersFromTheServiceNeverReachTally)
{
    const OrderedJson row = enqueue(payment("2024-06-10", 5000, "June\u0004 rent\u0007 paid"));

    EXPECT_EQ(deliver().sent, 1);

    const auto written = withMarker(row["marker"].get<std::string>());
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].narration, "June rent paid [" + row["marker"].get<std::string>() + "]");
    EXPECT_EQ(rows().at(row["id"].get<std::string>()).at("status"), "posted");
}

namespace {

// A service that hands out markers of its own making.
class MarkerRewritingRepository final : public TallyRepository {
public:
    MarkerRewritingRepository(ApiClient &api, std::string marker)
        : TallyRepository(api), m_marker(std::move(marker)) { }

    QCoro::Task<std::vector<TallyOutboxClaim>> claimOutbox(std::string companyId) override
    {
        std::vector<TallyOutboxClaim> claims = co_await TallyRepository::claimOutbox(std::move(companyId));
        for (TallyOutboxClaim &claim : claims)
            claim.marker = m_marker;
        co_return claims;
    }

private:
    std::string m_marker;
};

} // namespace

TEST_F(OutboxDelivery, AMarkerThatCannotBeSearchedForIsRefusedBeforeTallySeesTheVoucher)
{
    // Blank, it would match every narration; with quotes, it would rewrite the filter.
    for (const std::string marker : {"", "  ", "x\" OR \"1\" = \"1"}) {
        SCOPED_TRACE(marker);
        const OrderedJson row = enqueue(payment("2024-06-10", 5000, "June rent"));
        MarkerRewritingRepository repository(session->api, marker);
        const auto client = tallyClient(tally->port());
        TallySync sync(*client, repository, 200, [] { return kNow; });

        EXPECT_EQ(runTask(sync.sendOutbox(info, companyId, {})).sent, 0);

        const OrderedJson now = rows().at(row["id"].get<std::string>());
        EXPECT_EQ(now.at("status"), "failed");
        EXPECT_EQ(now.at("error"),
                  "The voucher's marker from the service cannot be searched for in Tally, so it was not written.");
    }
    EXPECT_EQ(tally->requestCount("import"), 0);
    EXPECT_EQ(tally->requestCount("KivMarker"), 0);
}

TEST_F(OutboxDelivery, ALostAnswerIsFoundByItsMarkerAndNotWrittenAgain)
{
    service->setClaimTimeout(std::chrono::milliseconds(0));
    const OrderedJson row = enqueue(payment("2024-07-01", 900, "Tea and snacks"));
    const std::string marker = row["marker"].get<std::string>();
    tally->addFault({.kind = "import", .action = tsim::FaultAction::DropAfterApply});

    EXPECT_EQ(deliver().sent, 0);
    EXPECT_EQ(withMarker(marker).size(), 1u) << "TallyPrime wrote it";
    EXPECT_EQ(rows().at(row["id"].get<std::string>()).at("status"), "sending") << "nobody knows yet";
    EXPECT_EQ(session->repository.count("reportOutbox"), 0u);

    EXPECT_EQ(deliver().sent, 1);

    const auto written = withMarker(marker);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(tally->requestCount("import"), 1);
    EXPECT_EQ(tally->requestCount("KivMarker"), 1);
    const OrderedJson now = rows().at(row["id"].get<std::string>());
    EXPECT_EQ(now.at("status"), "posted");
    EXPECT_EQ(now.at("masterId"), std::to_string(written[0].ids.masterId));
}

// Rounds of deliveries in which answers go missing at random moments: on the
// way back from TallyPrime (before or after it wrote), in the lookup, in the
// report to the service, in the claim. Whatever happens, a voucher is in the
// books at most once, a row reported done is in the books, TallyPrime receives
// one import per row plus one per import it never carried out, and once the
// faults stop every row gets delivered.
TEST_F(OutboxDelivery, LostAnswersNeverWriteAVoucherTwice)
{
    service->setClaimTimeout(std::chrono::milliseconds(0));
    std::mt19937 random(20240920);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };

    struct Sent {
        std::string id;
        std::string marker;
        std::optional<std::string> target; // alterations
    };
    std::vector<Sent> sent;
    std::int64_t importsNeverCarriedOut = 0;
    // Each alteration gets a voucher of its own, so that every marker stays.
    std::vector<std::string> targets = tally->read([&](const tsim::Books &b) {
        const tsim::Company &c = *b.openCompany(name);
        std::vector<std::string> guids;
        for (std::uint32_t slot : c.byDate()) {
            if (!c.vouchers[slot].cancelled && c.voucherTypes[c.vouchers[slot].type].name == "Payment")
                guids.push_back(c.voucherGuid(c.vouchers[slot]));
        }
        return guids;
    });

    const auto checkBooks = [&](bool allDelivered) {
        // Every marker in the books, with the vouchers (MasterID, GUID) carrying it.
        std::map<std::string, std::vector<std::pair<std::int64_t, std::string>>> inBooks;
        tally->read([&](const tsim::Books &b) {
            const tsim::Company &c = *b.openCompany(name);
            for (std::uint32_t slot : c.byDate()) {
                const std::string &narration = c.vouchers[slot].narration;
                const std::size_t open = narration.rfind('[');
                if (open == std::string::npos || narration.back() != ']')
                    continue;
                inBooks[narration.substr(open + 1, narration.size() - open - 2)].emplace_back(
                    c.vouchers[slot].ids.masterId, c.voucherGuid(c.vouchers[slot]));
            }
        });
        const auto held = rows();
        for (const Sent &s : sent) {
            const auto written = inBooks[s.marker];
            const OrderedJson &row = held.at(s.id);
            ASSERT_LE(written.size(), 1u) << "written twice: " << row.dump();
            if (row.at("status") == "posted" || allDelivered) {
                ASSERT_EQ(row.at("status"), "posted") << row.dump();
                ASSERT_EQ(written.size(), 1u) << "reported but not in the books: " << row.dump();
                ASSERT_EQ(row.at("masterId"), std::to_string(written[0].first)) << row.dump();
            }
            if (s.target && !written.empty()) {
                ASSERT_EQ(written[0].second, *s.target) << "an alteration made a new voucher";
            }
        }
    };

    for (int round = 0; round < 80; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (int n = 1 + pick(3); n > 0; --n) {
            const std::string date = "2024-0" + std::to_string(4 + pick(4)) + "-1" + std::to_string(pick(10));
            const std::string narration = "Round " + std::to_string(round);
            if (pick(4) == 0 && !targets.empty()) {
                const std::string target = targets.back();
                targets.pop_back();
                const OrderedJson row = enqueue(payment(date, 100 + pick(900), narration, "Staff Welfare"), "alter", target);
                sent.push_back({row["id"].get<std::string>(), row["marker"].get<std::string>(), target});
            } else {
                const OrderedJson row = enqueue(payment(date, 100 + pick(900), narration));
                sent.push_back({row["id"].get<std::string>(), row["marker"].get<std::string>(), std::nullopt});
            }
        }

        const int count = 1 + pick(2);
        bool dropsBeforeImport = false;
        switch (pick(9)) {
        case 0:
            tally->addFault({.kind = "import", .action = tsim::FaultAction::DropAfterApply, .count = count});
            break;
        case 1:
            tally->addFault({.kind = "import", .action = tsim::FaultAction::DropBeforeApply, .count = count});
            dropsBeforeImport = true;
            break;
        case 2:
            tally->addFault({.kind = "import", .action = tsim::FaultAction::CloseMidAnswer, .count = count});
            break;
        case 3:
            tally->addFault({.kind = "KivMarker", .action = tsim::FaultAction::DropBeforeApply, .count = count});
            break;
        case 4:
            tally->addFault({.kind = "KivMarker", .action = tsim::FaultAction::Garbage, .count = count});
            break;
        case 5:
            service->armFault({.endpoint = "reportOutbox", .kind = ssim::FaultKind::DropConnection, .count = count});
            break;
        case 6:
            service->armFault(
                {.endpoint = "reportOutbox", .kind = ssim::FaultKind::Http500, .count = count, .afterHandling = true});
            break;
        case 7:
            service->armFault(
                {.endpoint = "claimOutbox", .kind = ssim::FaultKind::DropConnection, .count = 1, .afterHandling = true});
            break;
        default:
            break;
        }

        try {
            deliver();
        } catch (...) {
            // A lost claim: the rows come back with the next one.
        }
        if (dropsBeforeImport) {
            const auto left = tally->faults();
            importsNeverCarriedOut += count - (left.empty() ? 0 : left.front().count);
        }
        tally->clearFaults();
        service->clearFaults();
        checkBooks(false);
        if (HasFatalFailure())
            return;
    }

    // Faults over: everything still waiting goes through.
    for (int i = 0; i < 3; ++i)
        deliver();
    checkBooks(true);
    EXPECT_EQ(tally->requestCount("import"), static_cast<std::int64_t>(sent.size()) + importsNeverCarriedOut);
    EXPECT_GT(tally->requestCount("KivMarker"), 0);
    std::cout << sent.size() << " vouchers, " << tally->requestCount("import") << " imports, " << importsNeverCarriedOut
              << " never carried out, " << tally->requestCount("KivMarker") << " lookups\n";
}

// Names and texts that need escaping on every path: the company's name in
// each request, a party with an apostrophe, a narration with markup
// characters and Devanagari, found again by its marker after a lost answer.
TEST_F(OutboxDelivery, TextsThatNeedEscapingArriveUnchanged)
{
    useCompany("D'Mello & Sons \"Wholesale\" <Mumbai>");
    service->setClaimTimeout(std::chrono::milliseconds(0));
    const std::string narration = "Paid \"Mr. D'Souza\" & co <urgent> \u0927\u0928\u094D\u092F\u0935\u093E\u0926";
    OrderedJson voucher = salesInvoice(names, "2024-05-20", "WEB/&/7");
    voucher["party"] = "D'Souza Electricals";
    voucher["entries"][0]["ledger"] = "D'Souza Electricals";
    voucher["narration"] = narration;
    const OrderedJson row = enqueue(voucher);
    tally->addFault({.kind = "import", .action = tsim::FaultAction::DropAfterApply});

    EXPECT_EQ(deliver().sent, 0);
    EXPECT_EQ(deliver().sent, 1);

    const auto written = withMarker(row["marker"].get<std::string>());
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].narration, narration + " [" + row["marker"].get<std::string>() + "]");
    EXPECT_EQ(written[0].number, "WEB/&/7");
    EXPECT_EQ(ledgerOf(written[0].lines.at(0)), "D'Souza Electricals");
    EXPECT_EQ(tally->requestCount("import"), 1);
    EXPECT_EQ(rows().at(row["id"].get<std::string>()).at("masterId"), std::to_string(written[0].ids.masterId));

    // And the whole company goes up to the service as the books hold it.
    const auto client = tallyClient(tally->port());
    TallySync sync(*client, session->repository, 200, [] { return kNow; });
    const TallyCompany company = runTask(sync.sync(openCompany(tally->port(), name), true, {}, std::nullopt));
    EXPECT_EQ(company.name, name);
    tally->read([&](const tsim::Books &b) {
        const tsim::Company &c = *b.openCompany(name);
        EXPECT_EQ(firstDifference(expectedVouchers(c), keyed(service->vouchers(companyId).at("vouchers"), "guid")), "");
        EXPECT_EQ(firstDifference(expectedLedgers(c), keyed(service->masters(companyId).at("ledgers"), "name")), "");
    });
}

// A cancellation is never looked up by its marker: sending it again after a
// lost answer cancels nothing twice.
TEST_F(OutboxDelivery, ALostCancellationIsSentAgainWithoutALookup)
{
    service->setClaimTimeout(std::chrono::milliseconds(0));
    const auto [guid, date, number] = generated("Sales", 4);
    OrderedJson voucher = payment(date, 1, "Returned");
    voucher["voucherType"] = "Sales";
    voucher["baseType"] = "Sales";
    voucher["number"] = number;
    const OrderedJson row = enqueue(voucher, "cancel");
    tally->addFault({.kind = "cancel", .action = tsim::FaultAction::DropAfterApply});

    EXPECT_EQ(deliver().sent, 0);
    EXPECT_EQ(deliver().sent, 1);

    EXPECT_EQ(tally->requestCount("cancel"), 2);
    EXPECT_EQ(tally->requestCount("KivMarker"), 0);
    EXPECT_EQ(tally->requestCount("import"), 0);
    EXPECT_EQ(rows().at(row["id"].get<std::string>()).at("status"), "posted");
    tally->read([&](const tsim::Books &b) {
        const tsim::Company &c = *b.openCompany(name);
        const tsim::Voucher &v = c.vouchers[c.findVoucherByGuid(guid)];
        EXPECT_TRUE(v.cancelled);
        EXPECT_EQ(v.number, number);
    });
}
