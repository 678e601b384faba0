/*
 * Runs the veltrixctl program as a child process and checks its exit code, standard output and
 * standard error against exact or partial expectations. The probe tests start a FakeTallyServer
 * whose handler comes from tally(), pass its port through --tally, and compare what the tool
 * prints with the canned answers. Server and test share one thread, so the child must be awaited
 * through the event loop rather than with blocking calls. The expected exit codes are 0 for
 * success and help, 1 for a probe that fails, and 2 for a wrong command line.
 */
#include "gateway/fake_tally_server.h"

#include <QCoroProcess>
#include <QCoroTask>
#include <QProcess>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

using namespace veltrix::testing;

namespace {

struct CtlRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs veltrixctl while the fake TallyPrime answers on this thread's event loop.
QCoro::Task<CtlRun> runCtl(QStringList args)
{
    QProcess process;
    process.setProgram(QStringLiteral(VELTRIXCTL_PATH));
    process.setArguments(args);
    // Awaiting keeps the event loop turning; a blocking wait here would stop the fake server on
    // this thread from answering the child.
    co_await qCoro(process).start();
    co_await qCoro(process).waitForFinished(std::chrono::seconds(30));
    // A crash leaves no usable exit code, so it becomes -1, which matches none of the codes the
    // tests expect.
    co_return CtlRun{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                     process.readAllStandardOutput().toStdString(), process.readAllStandardError().toStdString()};
}

// Bridges plain tests to the coroutine: waitFor spins the event loop until runCtl has finished.
CtlRun veltrixctl(QStringList args)
{
    return QCoro::waitFor(runCtl(std::move(args)));
}

// The first company has all the fields and an escaped ampersand. The second has only a non-ASCII
// name and STARTINGFROM, so it exercises the fallbacks: the name serves as GUID, the folder is
// empty and both counters are 0.
const QString kCompanies = QStringLiteral(
    "<ENVELOPE><BODY><DATA><COLLECTION>"
    "<COMPANY NAME=\"Acme &amp; Sons\"><GUID>guid-acme</GUID><BOOKSFROM>20240401</BOOKSFROM>"
    "<DESTINATION>C:\\TallyPrime\\Data\\10000</DESTINATION><ALTMSTID>12</ALTMSTID><ALTVCHID>345</ALTVCHID></COMPANY>"
    "<COMPANY NAME=\"\u0936\u0930\u094D\u092E\u093E Traders\"><STARTINGFROM>20230401</STARTINGFROM></COMPANY>"
    "</COLLECTION></DATA></BODY></ENVELOPE>");

// A TallyPrime with two open companies; `companies` replaces their answer.
FakeTallyServer::Handler tally(FakeReply companies = FakeReply::utf16(kCompanies))
{
    // The order matters: a GET is the liveness check, a body naming KivInfo asks for the release,
    // and whatever remains gets the companies reply. The reply is captured by value because the
    // handler outlives this call.
    return [companies](const FakeRequest &request) {
        if (request.method == "GET")
            return FakeReply::utf16(QStringLiteral("<RESPONSE>TallyPrime Server is Running</RESPONSE>"));
        if (request.body.contains("<ID>KivInfo</ID>"))
            return FakeReply::utf16(QStringLiteral("<ENVELOPE><KIVRELEASE>5.1</KIVRELEASE></ENVELOPE>"));
        return companies;
    };
}

QString address(quint16 port)
{
    return QStringLiteral("127.0.0.1:%1").arg(port);
}

TEST(VeltrixctlProbe, PrintsTheCompaniesAsATable)
{
    FakeTallyServer server(tally());
    const CtlRun run = veltrixctl({"probe", "--tally", address(server.port())});

    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port());
    // Column widths count characters, not bytes: the Hindi word is 15 bytes but 5 code points, so
    // the name is 5 + 1 + 7 = 13 wide and is followed by the two-space gap.
    EXPECT_EQ(run.out,
              "TallyPrime is running on " + url
                  + "\n"
                    "Release: TallyPrime 5.1\n"
                    "Open companies: 2\n"
                    "\n"
                    "NAME           GUID           BOOKS FROM  DATA FOLDER               ALTMSTID  ALTVCHID\n"
                    "Acme & Sons    guid-acme      2024-04-01  C:\\TallyPrime\\Data\\10000        12       345\n"
                    "\xE0\xA4\xB6\xE0\xA4\xB0\xE0\xA5\x8D\xE0\xA4\xAE\xE0\xA4\xBE Traders  "
                    "\xE0\xA4\xB6\xE0\xA4\xB0\xE0\xA5\x8D\xE0\xA4\xAE\xE0\xA4\xBE Traders  2023-04-01  -                                0         0\n");
}

TEST(VeltrixctlProbe, PrintsJson)
{
    FakeTallyServer server(tally());
    // Uses the --tally=value spelling; the table test passes the value as a separate argument.
    const CtlRun run = veltrixctl({"probe", "--json", "--tally=" + address(server.port())});

    // ASSERT stops here, since parsing the output of a failed run would throw and hide the message
    // in run.err.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto json = nlohmann::ordered_json::parse(run.out);
    const auto expected = nlohmann::ordered_json::parse(R"({
        "tally": "http://127.0.0.1:)" + std::to_string(server.port())
                                                        + R"(",
        "running": true,
        "release": "TallyPrime 5.1",
        "companies": [
            {"name": "Acme & Sons", "guid": "guid-acme", "booksFrom": "2024-04-01",
             "dataPath": "C:\\TallyPrime\\Data\\10000", "altMstId": 12, "altVchId": 345},
            {"name": "\u0936\u0930\u094D\u092E\u093E Traders", "guid": "\u0936\u0930\u094D\u092E\u093E Traders",
             "booksFrom": "2023-04-01", "dataPath": null, "altMstId": 0, "altVchId": 0}
        ]
    })");
    EXPECT_EQ(json, expected); // ordered: the keys in this order too
}

struct FailureRow {
    const char *name;
    bool listening;
    FakeReply companies;
    std::string message; // "{url}" stands for the address asked
};

void PrintTo(const FailureRow &row, std::ostream *os)
{
    *os << row.name;
}

// The line break inside LINEERROR must come out as a space, which keeps the message on one line.
const FailureRow kFailures[] = {
    {"NothingListens", false, {}, "TallyPrime is not answering on {url}. Is it open, with its port switched on?\n"},
    {"TallyReportsAnError", true,
     FakeReply::utf16(QStringLiteral("<ENVELOPE><LINEERROR>Could not find\nthe collection</LINEERROR></ENVELOPE>")),
     "Tally: Could not find the collection\n"},
    {"NotXml", true, FakeReply::http(200, "OK", "<html><body>busy<br></body></html>", "text/html"),
     "Tally sent something that is not XML. Check that the port belongs to TallyPrime.\n"},
};

class VeltrixctlProbeFails : public ::testing::TestWithParam<FailureRow> { };

TEST_P(VeltrixctlProbeFails, SaysWhyOnStandardErrorAndExitsWithOne)
{
    const FailureRow &row = GetParam();
    // Declared outside the branch so that the server lives through both runs below.
    std::unique_ptr<FakeTallyServer> server;
    quint16 port = closedPort();
    if (row.listening) {
        server = std::make_unique<FakeTallyServer>(tally(row.companies));
        port = server->port();
    }
    // Each failure runs with and without --json: the flag must neither change the message nor put
    // anything on standard output.
    for (const char *format : std::initializer_list<const char *>{"--json", nullptr}) {
        QStringList args{"probe", "--tally", address(port)};
        if (format)
            args << format;
        const CtlRun run = veltrixctl(args);
        std::string expected = row.message;
        if (const auto at = expected.find("{url}"); at != std::string::npos)
            expected.replace(at, 5, "http://127.0.0.1:" + std::to_string(port));
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, expected);
        EXPECT_EQ(run.out, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Veltrixctl, VeltrixctlProbeFails, ::testing::ValuesIn(kFailures),
                         [](const auto &row) { return std::string(row.param.name); });

TEST(Veltrixctl, WrongCommandLinesExitWithTwo)
{
    // These fail on the arguments alone, so no server is started. Ports 0 and 70000 lie just
    // outside and far outside the range 1 to 65535.
    const QList<QStringList> wrong{
        {},
        {"frobnicate"},
        {"probe", "--bogus"},
        {"probe", "extra"},
        {"probe", "--tally"},
        {"probe", "--tally", "localhost"},
        {"probe", "--tally", "localhost:0"},
        {"probe", "--tally", "localhost:70000"},
        {"probe", "--tally", ":9000"},
        {"probe", "--json=yes"},
    };
    for (const QStringList &args : wrong) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const CtlRun run = veltrixctl(args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err, "");
    }
}

TEST(Veltrixctl, HelpForTheToolAndEveryCommand)
{
    for (const QStringList &args : QList<QStringList>{{"--help"}, {"-h"}, {"probe", "--help"}, {"probe", "-h"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const CtlRun run = veltrixctl(args);
        EXPECT_EQ(run.exitCode, 0);
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(run.out.rfind("Usage: veltrixctl ", 0), 0u) << run.out;
        EXPECT_EQ(run.err, "");
    }
}

} // namespace
