/*
 * Checks TallyClient over real loopback sockets: the tests point it at a fake server or an
 * unreachable port, run a coroutine to its end and compare the sentence, the value or the recorded
 * requests. Tables of peers and replies drive the parameterised tests, and Target turns a row's
 * peer into a port that lives as long as the exchange. Expected failures pass through failureOf,
 * which turns the exception into text, while the probes are awaited directly. Client and fake
 * server share one thread, and QCoro::waitFor spins its event loop, which is how the server can
 * answer while the test waits.
 */
#include "features/tally/gateway/tally_client.h"
#include "gateway/fake_tally_server.h"

#include <QCoroTask>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using namespace veltrix;
using namespace veltrix::testing;
using namespace std::chrono_literals;

namespace {

// Short enough that the timeout rows finish at once, long enough for loopback.
TallyClientOptions quickOptions()
{
    TallyClientOptions options;
    options.connectTimeout = 150ms;
    // The NoAnswer row below spells out "within 150 ms", so this value and that sentence change
    // together.
    options.receiveTimeout = 150ms;
    options.runningTimeout = 150ms;
    return options;
}

// The company test near the end of the client tests expects this text read back: the entity as &,
// 20240401 as 2024-04-01 and both ids as numbers. A change here needs one there.
const std::string kCompaniesXml = "<ENVELOPE><BODY><DATA><COLLECTION>"
                                  "<COMPANY NAME=\"Acme &amp; Sons\"><GUID>g-1</GUID><BOOKSFROM>20240401</BOOKSFROM>"
                                  "<DESTINATION>C:\\Tally\\Data\\10000</DESTINATION><ALTMSTID>12</ALTMSTID>"
                                  "<ALTVCHID>345</ALTVCHID></COMPANY>"
                                  "</COLLECTION></DATA></BODY></ENVELOPE>";

// Where the client is pointed: a live fake server, a closed port, or a port
// whose listener never completes a handshake.
enum class Peer { Server, Closed, Unaccepting };

// Owns whichever peer a row asks for, so it must stay in scope until the exchange is over. For
// Closed and Unaccepting the server pointer stays null, which the tests use to skip checks on
// received requests.
struct Target {
    std::unique_ptr<FakeTallyServer> server;
    std::unique_ptr<UnacceptingPort> unaccepting;
    quint16 port = 0;

    // The handler is used for Peer::Server alone, so rows with another peer can pass nullptr.
    Target(Peer peer, FakeTallyServer::Handler handler)
    {
        switch (peer) {
        case Peer::Server:
            server = std::make_unique<FakeTallyServer>(std::move(handler));
            port = server->port();
            break;
        case Peer::Closed:
            port = closedPort();
            break;
        case Peer::Unaccepting:
            unaccepting = std::make_unique<UnacceptingPort>();
            port = unaccepting->port();
            break;
        }
    }
};

// The port differs from run to run, so the tables hold a placeholder and this builds the real
// sentence once the port is known.
std::string notAnswering(quint16 port)
{
    return "TallyPrime is not answering on http://127.0.0.1:" + std::to_string(port)
           + ". Is it open, with its port switched on?";
}

// QCoro's waitFor never returns when the task throws, so the exception is
// caught inside a coroutine of its own.
template <typename T>
QCoro::Task<std::string> failureText(QCoro::Task<T> task)
{
    // Only TallyException becomes text. The value of a successful task is dropped, so "(no
    // failure)" says that nothing was thrown, not that the answer was right.
    try {
        co_await std::move(task);
    } catch (const TallyException &e) {
        co_return e.message();
    }
    co_return "(no failure)";
}

// T is deduced from the call, so exports, sends, company lists and voucher stubs, with their
// different results, can all be checked by one string comparison.
template <typename T>
std::string failureOf(QCoro::Task<T> task)
{
    return QCoro::waitFor(failureText(std::move(task)));
}

// ---- How failed exchanges reach the user ----

struct FailureRow {
    const char *name;
    Peer peer;
    std::function<FakeReply(const FakeRequest &)> reply;
    std::string exportMessage; // "{not answering}" stands for the not-answering sentence
    // Can differ from the export's outcome in more than wording: for HtmlPage the export fails,
    // while send hands the text back unparsed and reports no failure.
    std::string sendMessage;
    int requestsSeen; // what the server must have received
};

// The br that is never closed makes this page malformed as XML. The running and version tables use
// it too, as the answer of some other program.
const FakeReply kHtml = FakeReply::http(200, "OK", "<html><body><p>Router login<br></p></body></html>", "text/html");

// The rows run from no connection at all to a complete answer of the wrong kind. A count of 1
// beside a failure also means that the client must not repeat a failed exchange: a second attempt
// would raise it to 2.
const FailureRow kFailureRows[] =
    {
        {"ClosedPort", Peer::Closed, nullptr, "{not answering}", "{not answering}", 0},
        {"ConnectTimeout", Peer::Unaccepting, nullptr, "{not answering}", "{not answering}", 0},
        {"NoAnswer", Peer::Server, [](const FakeRequest &) { return FakeReply::silent(); },
         "Tally took too long to answer. Try again when it is not busy.",
         "Could not send to Tally (TallyPrime did not answer within 150 ms).", 1},
        {"ServerError", Peer::Server,
         [](const FakeRequest &) { return FakeReply::http(500, "Internal Server Error", "<ENVELOPE/>"); },
         "Could not read from Tally (HTTP 500 Internal Server Error).",
         "Could not send to Tally (HTTP 500 Internal Server Error).", 1},
        {"ClosedBeforeAnswer", Peer::Server, [](const FakeRequest &) { return FakeReply::close(); },
         "Could not read from Tally (the connection closed before TallyPrime answered).",
         "Could not send to Tally (the connection closed before TallyPrime answered).", 1},
        {"CutOffAnswer", Peer::Server,
         [](const FakeRequest &) {
    FakeReply reply = FakeReply::xml("<ENVELOPE><BODY>0123456789</BODY></ENVELOPE>");
    // The whole body has 44 bytes, and that is what the header says. Only 34 are sent, ending in
    // the bare < of the last tag, and then the server closes the connection.
    reply.bytes.chop(10); // Content-Length promises more than comes
    return reply;
         },
         "Could not read from Tally (Connection closed).", "Could not send to Tally (Connection closed).", 1},
        {"HtmlPage", Peer::Server, [](const FakeRequest &) { return kHtml; },
         "Tally sent something that is not XML. Check that the port belongs to TallyPrime.", "(no failure)", 1},
};

void PrintTo(const FailureRow &row, std::ostream *os)
{
    *os << row.name;
}

class ExchangeFailure : public ::testing::TestWithParam<FailureRow> { };

// Runs each row three times: through exportRequest, through send, and at the end through
// voucherStubs, which has to report the same sentence as the export.
TEST_P(ExchangeFailure, ExportAndSendSayWhatHappened)
{
    const FailureRow &row = GetParam();
    for (const bool viaSend : {false, true}) {
        SCOPED_TRACE(viaSend ? "send" : "exportRequest");
        // A new peer and client for each pass, so that the request count is that of one call and
        // no connection is left over from the pass before.
        Target target(row.peer, row.reply);
        TallyClient client("127.0.0.1", target.port, quickOptions());
        const std::string message = viaSend ? failureOf(client.send("<ENVELOPE/>"))
                                            : failureOf(client.exportRequest("<ENVELOPE/>"));
        std::string expected = viaSend ? row.sendMessage : row.exportMessage;
        // Replaced here and not in the table because the port exists only once the target does.
        if (expected == "{not answering}")
            expected = notAnswering(target.port);
        EXPECT_EQ(message, expected);
        // Without a server there is no list to count, so the counts are compared for the
        // Peer::Server rows.
        if (target.server) {
            EXPECT_EQ(target.server->requests().size(), row.requestsSeen);
        }
    }
    // The stubs, read as they arrive, fail with the export's sentences.
    Target target(row.peer, row.reply);
    TallyClient client("127.0.0.1", target.port, quickOptions());
    std::string expected = row.exportMessage == "{not answering}" ? notAnswering(target.port) : row.exportMessage;
    EXPECT_EQ(failureOf(client.voucherStubs("<ENVELOPE/>")), expected) << "voucherStubs";
}

// The last argument names each case after its row. GoogleTest requires these names to be unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(TallyClient, ExchangeFailure, ::testing::ValuesIn(kFailureRows),
                         [](const auto &row) { return std::string(row.param.name); });

TEST(TallyClient, AnswerLargerThanTheLimitIsRefused)
{
    // The body is 10 + 5000 + 11 = 5021 bytes, above the limit of 4096 set below. The first pass
    // announces that size before the body; in the second it shows only from the bytes that arrive.
    for (const bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "with Content-Length" : "ended by closing");
        FakeTallyServer server([&](const FakeRequest &) {
            FakeReply reply = FakeReply::xml("<ENVELOPE>" + QByteArray(5000, 'x') + "</ENVELOPE>");
            // An HTTP client gives X-Length no meaning, so the body then runs until the server
            // closes the connection. Nothing else in the reply changes.
            if (!announced)
                reply.bytes.replace("Content-Length: ", "X-Length: ");
            return reply;
        });
        TallyClientOptions options = quickOptions();
        options.maxAnswerBytes = 4096;
        TallyClient client("127.0.0.1", server.port(), options);
        EXPECT_EQ(failureOf(client.exportRequest("<ENVELOPE/>")),
                  "Could not read from Tally (the answer is larger than 4096 bytes).");
        EXPECT_EQ(failureOf(client.send("<ENVELOPE/>")), "Could not send to Tally (the answer is larger than 4096 bytes).");
    }
}

// ---- What goes out, and what comes back ----

TEST(TallyClient, PostsTheRequestOnceAsUtf8Xml)
{
    FakeTallyServer server([](const FakeRequest &) { return FakeReply::utf16("<ENVELOPE><X>ok</X></ENVELOPE>"); });
    TallyClient client("127.0.0.1", server.port(), quickOptions());
    // The letters outside ASCII take more than one byte each. request.size() counts bytes, so a
    // Content-Length counted in characters would fail the check below.
    const std::string request = "<ENVELOPE><NAME>Śrī Gaṇeśa &amp; Co</NAME></ENVELOPE>";

    TallyDocument document = QCoro::waitFor(client.exportRequest(request));
    EXPECT_STREQ(document.root().child("X").text().get(), "ok");
    // The same UTF-16 answer comes back from send as UTF-8 text without its byte-order mark, where
    // exportRequest gave a parsed tree.
    EXPECT_EQ(QCoro::waitFor(client.send(request)), "<ENVELOPE><X>ok</X></ENVELOPE>");

    // One request for each of the two calls: neither may be sent twice.
    ASSERT_EQ(server.requests().size(), 2);
    for (const FakeRequest &seen : server.requests()) {
        EXPECT_EQ(seen.method, "POST");
        EXPECT_EQ(seen.path, "/");
        EXPECT_EQ(seen.header("content-type"), "text/xml; charset=utf-8");
        EXPECT_EQ(seen.header("content-length"), QByteArray::number(qsizetype(request.size())));
        EXPECT_EQ(seen.body.toStdString(), request);
        // Not kept alive: a connection TallyPrime drops while idle would make the
        // next request fail instead of being sent.
        EXPECT_EQ(seen.header("connection").toLower(), "close");
    }
}

// The fake server closes each connection after answering without saying so
// beforehand, as some servers do: no exchange may land on such a connection.
TEST(TallyClient, BackToBackExchangesOnConnectionsTheServerCloses)
{
    FakeTallyServer server([](const FakeRequest &) { return FakeReply::utf16("<ENVELOPE><X>ok</X></ENVELOPE>"); });
    TallyClient client("127.0.0.1", server.port(), quickOptions());
    for (int i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        // Even rounds call companies() and odd ones send(). The answer holds no company, which
        // companies() must not treat as a failure. ASSERT ends the test at the first bad round,
        // and the trace gives its number.
        ASSERT_EQ(i % 2 ? failureOf(client.send("<ENVELOPE/>")) : failureOf(client.companies()), "(no failure)");
    }
    // Thirty exchanges and thirty requests: none was lost and none was quietly repeated.
    EXPECT_EQ(server.requests().size(), 30);
}

TEST(TallyClient, ErrorReportedInsideTheAnswerReachesTheUser)
{
    FakeTallyServer server([](const FakeRequest &) {
        return FakeReply::utf16("<ENVELOPE><LINEERROR>Could not find Company 'Acme'\r\nin the list</LINEERROR></ENVELOPE>");
    });
    TallyClient client("127.0.0.1", server.port(), quickOptions());
    // The line break inside LINEERROR reaches the user as a single space, both for a plain export
    // and for the company probe.
    EXPECT_EQ(failureOf(client.exportRequest("<ENVELOPE/>")), "Tally: Could not find Company 'Acme' in the list");
    EXPECT_EQ(failureOf(client.companies()), "Tally: Could not find Company 'Acme' in the list");
}

TEST(TallyClient, VoucherStubsAreReadAsTheyArriveAndOddAnswersAgainWhole)
{
    // The second voucher's date, 2024-4-2, is not eight digits. The voucher must stay in the list,
    // with std::nullopt as its date.
    const QString stubs = QStringLiteral("<ENVELOPE><BODY><DATA><COLLECTION>"
                                         "<VOUCHER VCHTYPE=\"Sales\"><GUID>g-1</GUID><ALTERID>7</ALTERID><DATE>20240401</DATE></VOUCHER>"
                                         "<VOUCHER><GUID>g-2</GUID><ALTERID>9</ALTERID><DATE>2024-4-2</DATE></VOUCHER>"
                                         "</COLLECTION></DATA></BODY></ENVELOPE>");
    struct Case {
        const char *name;
        QString answer;
        qsizetype requests; // a second one when the streaming reader leaves the answer to the tree
    };
    // &#45; is a hyphen, so both rows describe the same two vouchers and share the checks below.
    // Only the number of requests shows which way the answer was read.
    const Case cases[] = {
        {"plain", stubs, 1},
        {"numeric reference in a GUID", QString(stubs).replace("g-2", "g&#45;2"), 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeTallyServer server([&](const FakeRequest &) { return FakeReply::utf16(c.answer); });
        TallyClient client("127.0.0.1", server.port(), quickOptions());
        const TallyVoucherStubList list = QCoro::waitFor(client.voucherStubs("<ENVELOPE/>"));
        // An assertion, since the lines below read entries 0 and 1.
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list.guid(0), "g-1");
        EXPECT_EQ(list.alterId(0), 7);
        EXPECT_EQ(list.date(0), "2024-04-01");
        EXPECT_EQ(list.guid(1), "g-2");
        EXPECT_EQ(list.date(1), std::nullopt);
        EXPECT_EQ(server.requests().size(), c.requests);
    }

    // An error report is left to the tree, which tells the user what TallyPrime said.
    FakeTallyServer server([](const FakeRequest &) {
        return FakeReply::utf16("<ENVELOPE><LINEERROR>Could not find Company 'Acme'</LINEERROR></ENVELOPE>");
    });
    TallyClient client("127.0.0.1", server.port(), quickOptions());
    EXPECT_EQ(failureOf(client.voucherStubs("<ENVELOPE/>")), "Tally: Could not find Company 'Acme'");
}

TEST(TallyClient, CompaniesProbeSendsItsRequestAndReadsTheAnswer)
{
    FakeTallyServer server([](const FakeRequest &) { return FakeReply::utf16(QString::fromStdString(kCompaniesXml)); });
    TallyClient client("127.0.0.1", server.port(), quickOptions());

    const std::vector<TallyCompanyInfo> companies = QCoro::waitFor(client.companies());

    ASSERT_EQ(server.requests().size(), 1);
    // Compared with the builder's own result; the exact text is spelled out in the ProbeRequests
    // test for the XML layer.
    EXPECT_EQ(server.requests()[0].body.toStdString(), tally_xml::companiesRequest());
    const TallyCompanyInfo expected{"Acme & Sons", "g-1", "2024-04-01", "C:\\Tally\\Data\\10000", 12, 345};
    EXPECT_EQ(companies, std::vector<TallyCompanyInfo>{expected});
}

// TallyPrime is on this PC or the office network: a proxy the system names for
// web traffic (here through the environment) is never asked to reach it.
TEST(TallyClient, NeverGoesThroughTheSystemsProxy)
{
    // Closes without answering, so a client that did use the proxy would both fail and leave a
    // request here.
    FakeTallyServer proxy([](const FakeRequest &) { return FakeReply::close(); });
    FakeTallyServer server([](const FakeRequest &) { return FakeReply::utf16(QString::fromStdString(kCompaniesXml)); });
    // A null array means the variable was not set, and the restoring lines use that to choose
    // between setting and unsetting it.
    const QByteArray saved = qgetenv("http_proxy");
    const QByteArray savedNoProxy = qgetenv("no_proxy");
    qputenv("http_proxy", QByteArray("http://127.0.0.1:") + QByteArray::number(proxy.port()));
    qunsetenv("no_proxy");
    TallyClient client("127.0.0.1", server.port(), quickOptions());
    // failureOf turns a TallyException into text, so the environment is put back before any
    // expectation is checked.
    const std::string failure = failureOf(client.companies());
    saved.isNull() ? qunsetenv("http_proxy") : qputenv("http_proxy", saved);
    if (!savedNoProxy.isNull())
        qputenv("no_proxy", savedNoProxy);

    EXPECT_EQ(failure, "(no failure)");
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(proxy.requests().size(), 0);
}

TEST(TallyClient, BaseUrlKeepsTheHostTextUnchanged)
{
    EXPECT_EQ(TallyClient("localhost", 9000).baseUrl(), "http://localhost:9000");
    EXPECT_EQ(TallyClient("192.168.1.20", 9999).baseUrl(), "http://192.168.1.20:9999");
}

TEST(TallyClient, UnusableHostIsNotAnswering)
{
    // The space makes the host unusable in a URL. The user gets the closed-port sentence, with the
    // host text as it was typed.
    TallyClient client("no host", 9000, quickOptions());
    EXPECT_EQ(failureOf(client.exportRequest("<ENVELOPE/>")),
              "TallyPrime is not answering on http://no host:9000. Is it open, with its port switched on?");
}

// ---- The probes that never throw ----

struct RunningRow {
    const char *name;
    Peer peer;
    std::function<FakeReply(const FakeRequest &)> reply;
    bool running;
};

// A true row needs both status 200 and the word Running with its capital. LowerCase has the status
// but not the capital; ServerError has the word but status 500. Both encodings of the answer must
// be understood.
const RunningRow kRunningRows[] = {
    {"Running", Peer::Server,
     [](const FakeRequest &) { return FakeReply::utf16("<RESPONSE>TallyPrime Server is Running</RESPONSE>"); }, true},
    {"RunningInUtf8", Peer::Server,
     [](const FakeRequest &) { return FakeReply::http(200, "OK", "TallyPrime Server is Running", "text/plain"); }, true},
    {"OtherProgram", Peer::Server, [](const FakeRequest &) { return kHtml; }, false},
    {"LowerCase", Peer::Server,
     [](const FakeRequest &) { return FakeReply::http(200, "OK", "server is running", "text/plain"); }, false},
    {"ServerError", Peer::Server,
     [](const FakeRequest &) { return FakeReply::http(500, "Internal Server Error", "Running"); }, false},
    {"NoAnswer", Peer::Server, [](const FakeRequest &) { return FakeReply::silent(); }, false},
    {"ClosedPort", Peer::Closed, nullptr, false},
    {"ConnectTimeout", Peer::Unaccepting, nullptr, false},
};

void PrintTo(const RunningRow &row, std::ostream *os)
{
    *os << row.name;
}

class RunningProbe : public ::testing::TestWithParam<RunningRow> { };

TEST_P(RunningProbe, AnswersWithoutThrowing)
{
    const RunningRow &row = GetParam();
    Target target(row.peer, row.reply);
    // runningTimeout keeps its 150 ms. A probe that waited for receiveTimeout instead would hold
    // the NoAnswer row for a minute.
    TallyClientOptions options = quickOptions();
    options.receiveTimeout = 60s; // the probe has a short timeout of its own
    TallyClient client("127.0.0.1", target.port, options);

    // Awaited without failureOf, because throwing is not an allowed outcome here: every kind of
    // failure has to come back as false.
    EXPECT_EQ(QCoro::waitFor(client.isRunning()), row.running);
    if (target.server) {
        ASSERT_EQ(target.server->requests().size(), 1);
        EXPECT_EQ(target.server->requests()[0].method, "GET");
        EXPECT_EQ(target.server->requests()[0].path, "/");
    }
}

INSTANTIATE_TEST_SUITE_P(TallyClient, RunningProbe, ::testing::ValuesIn(kRunningRows),
                         [](const auto &row) { return std::string(row.param.name); });

struct VersionRow {
    const char *name;
    Peer peer;
    std::function<FakeReply(const FakeRequest &)> reply;
    std::optional<std::string> version;
};

// In the Release row the spaces around 4.1 (Gold) are trimmed and the product name is put in
// front. An empty release, an error report, a page that is not XML and an unreachable or silent
// peer all give std::nullopt, so callers cannot tell them apart.
const VersionRow kVersionRows[] =
    {
        {"Release", Peer::Server,
         [](const FakeRequest &) {
    return FakeReply::utf16("<ENVELOPE><KIVINFOOBJ><KIVRELEASE> 4.1 (Gold) </KIVRELEASE></KIVINFOOBJ></ENVELOPE>");
         },
         "TallyPrime 4.1 (Gold)"},
        {"EmptyRelease", Peer::Server,
         [](const FakeRequest &) { return FakeReply::utf16("<ENVELOPE><KIVRELEASE></KIVRELEASE></ENVELOPE>"); }, std::nullopt},
        {"TallyError", Peer::Server,
         [](const FakeRequest &) {
    return FakeReply::utf16("<RESPONSE>Unknown Request, cannot be processed</RESPONSE>");
         },
         std::nullopt},
                 {"NotXml", Peer::Server, [](const FakeRequest &) { return kHtml; }, std::nullopt},
                 {"NoAnswer", Peer::Server, [](const FakeRequest &) { return FakeReply::silent(); }, std::nullopt},
                 {"ClosedPort", Peer::Closed, nullptr, std::nullopt},
                 };

void PrintTo(const VersionRow &row, std::ostream *os)
{
    *os << row.name;
}

class VersionProbe : public ::testing::TestWithParam<VersionRow> { };

TEST_P(VersionProbe, AnswersWithoutThrowing)
{
    const VersionRow &row = GetParam();
    Target target(row.peer, row.reply);
    TallyClient client("127.0.0.1", target.port, quickOptions());

    EXPECT_EQ(QCoro::waitFor(client.version()), row.version);
    if (target.server) {
        ASSERT_EQ(target.server->requests().size(), 1);
        // The version question is carried in the request body, so the body is checked, where the
        // running probe is known by its method and path.
        EXPECT_EQ(target.server->requests()[0].body.toStdString(), tally_xml::versionRequest());
    }
}

INSTANTIATE_TEST_SUITE_P(TallyClient, VersionProbe, ::testing::ValuesIn(kVersionRows),
                         [](const auto &row) { return std::string(row.param.name); });

} // namespace
