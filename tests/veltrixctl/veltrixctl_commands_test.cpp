// veltrixctl end to end: each command run as a process against the stand-in
// TallyPrime and billing service on loopback. What is checked is the tool's
// own part (exit codes, output shapes, what reaches each side), not the
// libraries beneath it.

#include "service_sim_server.h"
#include "tally_sim/tally_sim_server.h"

#include "core/prefs_store.h"
#include "features/tally/gateway/tally_requests.h"
#include "features/tally/gateway/tally_xml.h"
#include "features/tally/sync/connector_lock_io.h"
#include "features/tally/sync/veltrix_settings.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace {

using Json = nlohmann::ordered_json;
namespace sim = veltrix::tally_sim;
namespace svc = veltrix::service_sim;

// The owner's account: SetUp registers it with the service and the login tests type it in. The
// password contains spaces, so login has to take the whole line.
const char *const kEmail = "owner@demo.test";
const char *const kPassword = "correct horse 7";

// The result of one run. exitCode stays at -1 when the program could not be started or crashed,
// which matches none of the codes 0, 1 and 2 that the tests expect.
struct CtlRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// The stand-ins, a private data folder (preferences, lock file) and a runner
// whose environment never reaches the user's credential store or settings.
class VeltrixctlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        sim::TallySimOptions tallyOptions;
        // Several tests rest on these numbers: one company makes front() the right one, and four
        // months from April 2024 give the four monthly export files and the date ranges up to 31
        // July.
        tallyOptions.books.companies = 1;
        tallyOptions.books.vouchers = 240;
        tallyOptions.books.months = 4;
        tallyOptions.books.booksFrom = 20240401;
        tally = std::make_unique<sim::TallySimServer>(tallyOptions);
        tally->start();

        svc::ServiceSimOptions serviceOptions;
        serviceOptions.passwordIterations = 1000;
        service = std::make_unique<svc::ServiceSimServer>(serviceOptions);
        service->start();
        svc::NewAccount owner;
        owner.email = kEmail;
        owner.password = kPassword;
        owner.fullName = "Asha Rao";
        owner.firmName = "Demo Traders";
        service->createAccount(owner);
        svc::NewAccount salesman = owner;
        salesman.email = "salesman@demo.test";
        salesman.role = "salesman";
        service->createAccount(salesman);

        tally->read([this](const sim::Books &books) {
            companyName = books.companies.front()->name;
            companyGuid = books.companies.front()->guid;
            voucherCount = static_cast<std::int64_t>(books.companies.front()->liveVoucherCount());
        });
        // The counters are cleared last, so a test can require that no request at all was made.
        service->resetRequestCounts();
        tally->resetRequestCounts();
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString tallyAddress() const { return QStringLiteral("127.0.0.1:%1").arg(tally->port()); }
    std::string token(const std::string &email = kEmail) { return service->issueToken(email, std::chrono::hours(1)); }

    // Runs the real program once and waits for it. An empty token means signed out. The input is
    // the whole of the program's standard input.
    CtlRun veltrixctl(const QStringList &args, const std::string &token = {}, const QByteArray &input = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The inherited environment may hold a token of the developer's own. It is removed first,
        // so a run without a token really is signed out.
        env.remove(QStringLiteral("VELTRIX_TOKEN"));
        env.insert(QStringLiteral("VELTRIX_DATA_DIR"), m_dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("VELTRIX_TOKEN_STORE"), QStringLiteral("memory"));
        env.insert(QStringLiteral("VELTRIX_API_URL"), QString::fromStdString(service->baseUrl()));
        env.insert(QStringLiteral("TMPDIR"), m_dir.path()); // the PC lock file goes here
        if (!token.empty())
            env.insert(QStringLiteral("VELTRIX_TOKEN"), QString::fromStdString(token));
        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(m_dir.path());
        process.start(QStringLiteral(VELTRIXCTL_PATH), args);
        if (!process.waitForStarted(10000))
            return {};
        process.write(input);
        // Closing the channel gives the program its end of input. Without it, a command that reads
        // standard input could wait until the time limit.
        process.closeWriteChannel();
        if (!process.waitForFinished(60000))
            process.kill();
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                process.readAllStandardOutput().toStdString(), process.readAllStandardError().toStdString()};
    }

    // The bytes the stand-in sends for one request, as TallyPrime would send them.
    QByteArray answerBytes(const std::string &request)
    {
        const sim::HttpReply reply = tally->serve({"POST", "/", request});
        std::string bytes = reply.body;
        for (const auto &part : reply.parts)
            bytes += *part;
        bytes += reply.tail;
        return QByteArray::fromStdString(bytes);
    }

    // The QFile closes when the function returns, so the bytes are on disk before a later run
    // reads them.
    QString save(const QString &name, const QByteArray &bytes)
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    // Writes the settings to the folder that the runner passes as VELTRIX_DATA_DIR, so the next
    // run finds them. The store works with coroutines: each waitFor blocks until its step is done,
    // and the store is open before the write starts.
    void saveSettings(const veltrix::VeltrixSettings &settings)
    {
        veltrix::PrefsStore prefs(m_dir.filePath(QStringLiteral("data")));
        QCoro::waitFor(prefs.open());
        QCoro::waitFor(prefs.write("veltrix", settings.toJson().dump()));
    }

    // The service's id for the first company, or an empty string while nothing is linked. The
    // tests run a sync first, because that is what links the company.
    std::string linkedCompanyId()
    {
        const auto companies = service->companies();
        return companies.empty() ? std::string() : companies.front()["id"].get<std::string>();
    }

    std::unique_ptr<sim::TallySimServer> tally;
    std::unique_ptr<svc::ServiceSimServer> service;
    std::string companyName;
    std::string companyGuid;
    std::int64_t voucherCount = 0;

private:
    // GoogleTest builds a new fixture for each test, so the preferences, lock file and saved
    // answers of one test are gone before the next.
    QTemporaryDir m_dir;
};

// Gives null when the file cannot be opened and a discarded value when it is not JSON, without
// throwing, so a bad export shows up as a failed check.
Json readJson(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return Json();
    return Json::parse(f.readAll().toStdString(), nullptr, false);
}

// ---- parse ----

TEST_F(VeltrixctlTest, ParsePrintsWhatEachParserReturns)
{
    namespace tx = veltrix::tally_xml;
    const std::string &name = companyName;
    // Ledgers are parsed with the groups answer beside them, and vouchers with the voucher types
    // answer. Both are saved before the table that names their files.
    const QString groups = save("groups.xml", answerBytes(tx::groupsRequest(name)));
    const QString types = save("types.xml", answerBytes(tx::voucherTypesRequest(name)));

    // An empty parents path means that --parents is not passed. The shape is the JSON type the
    // command has to print for that kind.
    struct Row {
        const char *kind;
        std::string request;
        QString parents;
        Json::value_t shape;
    };
    // The shapes are exact: number_float means the stock value must be printed with a decimal
    // point or exponent, as a bare 12 would be read back as an integer. The stub range runs to the
    // end of 2025, well past the last month of the books, so it takes in every voucher.
    const Row rows[] = {
        {"companies", tx::companiesRequest(), {}, Json::value_t::array},
        {"version", tx::versionRequest(), {}, Json::value_t::string},
        {"groups", tx::groupsRequest(name), {}, Json::value_t::object},
        {"voucher-types", tx::voucherTypesRequest(name), {}, Json::value_t::object},
        {"ledgers", tx::ledgersRequest(name), groups, Json::value_t::array},
        {"stock-items", tx::stockItemsRequest(name, "2024-04-01", "2024-07-31"), {}, Json::value_t::array},
        {"stock-value", tx::stockValueRequest(name, "2024-04-01", "2024-07-31"), {}, Json::value_t::number_float},
        {"voucher-stubs", tx::voucherStubsRequest(name, "2024-04-01", "2025-12-31"), {}, Json::value_t::array},
        {"vouchers", tx::vouchersRequest(name, "2024-04-01", "2024-04-30", std::nullopt), types, Json::value_t::array},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.kind);
        // Each answer is saved under the name of its kind, and the checks after the loop reuse
        // those files.
        QStringList args{"parse", row.kind, save(QString::fromLatin1(row.kind) + ".xml", answerBytes(row.request))};
        if (!row.parents.isEmpty())
            args << "--parents" << row.parents;
        const CtlRun run = veltrixctl(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const Json json = Json::parse(run.out);
        EXPECT_EQ(json.type(), row.shape) << run.out.substr(0, 300);
        if (json.is_array()) {
            // Must stop the test on an empty list, because front() has no element to return then.
            // A non-empty list also shows that the parser found records and did not merely accept
            // the file.
            ASSERT_FALSE(json.empty());
            EXPECT_TRUE(json.front().is_object());
        }
    }

    // The records' own names and nulls: a company, a stub, a ledger's primary group.
    const Json companies = Json::parse(veltrixctl({"parse", "companies", path("companies.xml")}).out);
    EXPECT_EQ(companies.front()["guid"], companyGuid);
    EXPECT_EQ(companies.front()["booksFrom"], "2024-04-01");
    const Json stubs = Json::parse(veltrixctl({"parse", "voucher-stubs", path("voucher-stubs.xml")}).out);
    // The stubs cover the whole period, so their number has to equal the live vouchers in the
    // books.
    EXPECT_EQ(static_cast<std::int64_t>(stubs.size()), voucherCount);
    EXPECT_EQ(stubs.front().size(), 3u);
    EXPECT_TRUE(stubs.front().contains("alterId"));
    const Json ledgers = Json::parse(veltrixctl({"parse", "ledgers", path("ledgers.xml"), "--parents", groups}).out);
    const auto cash = std::find_if(ledgers.begin(), ledgers.end(), [](const Json &l) { return l["name"] == "Cash"; });
    // The iterator is dereferenced next, so a missing Cash ledger has to end the test here.
    ASSERT_NE(cash, ledgers.end());
    EXPECT_EQ((*cash)["primaryGroup"], "Cash-in-Hand");
}

TEST_F(VeltrixctlTest, ParseReadsAnImportAnswerAsTheDeliveryDoes)
{
    const QString answer = QStringLiteral("<ENVELOPE><HEADER><STATUS>1</STATUS></HEADER><BODY><DATA>"
                                          "<LINEERROR>Ledger 'Nobody' does not exist!</LINEERROR>"
                                          "<IMPORTRESULT><CREATED>0</CREATED><ALTERED>0</ALTERED><LASTVCHID>0</LASTVCHID>"
                                          "<ERRORS>1</ERRORS><CANCELLED>0</CANCELLED><EXCEPTIONS>0</EXCEPTIONS></IMPORTRESULT>"
                                          "</DATA></BODY></ENVELOPE>");
    // FF FE is the byte order mark of little-endian UTF-16. The text follows as UTF-16 units of
    // two bytes each, hence the size times two.
    QByteArray bytes("\xFF\xFE", 2);
    bytes += QByteArray(reinterpret_cast<const char *>(answer.utf16()), answer.size() * 2);
    const CtlRun run = veltrixctl({"parse", "import-result", save("import.xml", bytes)});

    ASSERT_EQ(run.exitCode, 0) << run.err;
    // A LASTVCHID of 0 becomes null, and the LINEERROR beside the IMPORTRESULT becomes an entry of
    // lineErrors. The exit code is 0 although the answer reports an error: parse shows what Tally
    // said and does not judge it.
    EXPECT_EQ(Json::parse(run.out), Json::parse(R"({"created": 0, "altered": 0, "cancelled": 0, "errors": 1,
        "exceptions": 0, "lastVchId": null, "lineErrors": ["Ledger 'Nobody' does not exist!"]})"));
}

TEST_F(VeltrixctlTest, ParseFailuresAndWrongUsage)
{
    // The line break inside the message is deliberate: the expected output has a space in its
    // place, so the error stays on one line.
    const QString lineError = save("error.xml", "<ENVELOPE><BODY><DATA><LINEERROR>Could not set 'SVCurrentCompany'\n"
                                                "to 'Nobody'</LINEERROR></DATA></BODY></ENVELOPE>");
    const QString html = save("page.html", "<html><body>busy<br></body></html>");
    struct Row {
        QStringList args;
        int exitCode;
        std::string err; // for exit code 1: the whole of standard error
    };
    // Code 1 means the command was understood but the input failed: not XML, an error from Tally
    // or no such file. Code 2 means the command itself was wrong: --parents missing for ledgers or
    // given for groups, an unknown kind, or too few or too many arguments. Where the vouchers file
    // and its parents file are both bad, the parents file's error is the one reported.
    const Row rows[] = {
        {{"parse", "groups", lineError}, 1, "Tally: Could not set 'SVCurrentCompany' to 'Nobody'\n"},
        {{"parse", "companies", html}, 1, "Tally sent something that is not XML. Check that the port belongs to TallyPrime.\n"},
        {{"parse", "vouchers", lineError, "--parents", html},
         1,
         "Tally sent something that is not XML. Check that the port belongs to TallyPrime.\n"},
        {{"parse", "groups", path("missing.xml")}, 1, {}},
        {{"parse", "ledgers", lineError}, 2, {}},
        {{"parse", "groups", lineError, "--parents", lineError}, 2, {}},
        {{"parse", "accounts", lineError}, 2, {}},
        {{"parse", "groups"}, 2, {}},
        {{"parse", "groups", lineError, "extra"}, 2, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.args.join(' ').toStdString());
        const CtlRun run = veltrixctl(row.args);
        EXPECT_EQ(run.exitCode, row.exitCode);
        // A failed parse prints nothing on standard output, so a script that reads it gets no half
        // result.
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err, "");
        // Rows without a text only require that something was said.
        if (!row.err.empty()) {
            EXPECT_EQ(run.err, row.err);
        }
    }
}

// ---- export ----

TEST_F(VeltrixctlTest, ExportWritesWhatAFirstSyncWouldUploadAndSendsNothing)
{
    const CtlRun run = veltrixctl(
        {"export", "--company", QString::fromStdString(companyName), "--tally", tallyAddress(), "--out", path("out")});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const QDir out(path("out"));
    EXPECT_EQ(readJson(out.filePath("company.json"))["guid"], companyGuid);
    std::size_t ledgers = 0;
    // The expected number of ledgers comes from the books, so the export has to hold them all.
    tally->read([&](const sim::Books &books) { ledgers = books.companies.front()->ledgers.size(); });
    EXPECT_EQ(readJson(out.filePath("ledgers.json")).size(), ledgers);
    EXPECT_FALSE(readJson(out.filePath("stock-items.json")).empty());
    EXPECT_FALSE(readJson(out.filePath("stock-values.json")).empty());
    EXPECT_EQ(static_cast<std::int64_t>(readJson(out.filePath("voucher-stubs.json")).size()), voucherCount);

    std::int64_t vouchers = 0;
    // Files are named by month, such as vouchers-2024-04.json. mid(9, 7) skips the nine characters
    // of "vouchers-" and leaves "2024-04", which has to match the first seven characters of every
    // voucher's date in that file.
    const QStringList months = out.entryList({"vouchers-*.json"}, QDir::Files, QDir::Name);
    EXPECT_EQ(months.size(), 4);
    for (const QString &month : months) {
        const Json list = readJson(out.filePath(month));
        ASSERT_TRUE(list.is_array()) << month.toStdString();
        for (const Json &voucher : list)
            EXPECT_EQ(voucher["date"].get<std::string>().substr(0, 7), month.mid(9, 7).toStdString());
        vouchers += static_cast<std::int64_t>(list.size());
    }
    // The monthly files together have to give the full count, so a voucher lost at the edge of a
    // month, or written into two files, would show here.
    EXPECT_EQ(vouchers, voucherCount);
    EXPECT_NE(run.out.find(std::to_string(voucherCount) + " vouchers"), std::string::npos) << run.out;

    // Nothing reached the service, though VELTRIX_API_URL pointed at it.
    EXPECT_TRUE(service->requestCounts().empty());
    // Export reads from Tally and must not write to it either.
    EXPECT_EQ(tally->requestCount("import"), 0);
}

TEST_F(VeltrixctlTest, ExportOfACompanyThatIsNotOpenFails)
{
    const CtlRun run = veltrixctl({"export", "--company", "Nobody Ltd", "--tally", tallyAddress(), "--out", path("out")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "That company is not open in Tally. Open it in TallyPrime, then try again.\n");
    // The output folder is not created when the company cannot be found, so a failed export leaves
    // nothing behind.
    EXPECT_FALSE(QDir(path("out")).exists());
    // Leaving out --company is wrong usage, code 2, and not a failed export, code 1.
    EXPECT_EQ(veltrixctl({"export", "--tally", tallyAddress()}).exitCode, 2);
}

// ---- login, whoami, logout ----

TEST_F(VeltrixctlTest, LoginReadsThePasswordFromStandardInput)
{
    // The line break ends the password and is not part of it.
    const CtlRun in = veltrixctl({"login", "--email", kEmail}, {}, QByteArray(kPassword) + "\n");
    EXPECT_EQ(in.exitCode, 0) << in.err;
    EXPECT_EQ(in.out, "Signed in as Asha Rao <owner@demo.test>, Demo Traders (owner).\n");

    // A token for scripts: alone on standard output, and good for the service.
    const CtlRun printed = veltrixctl({"login", "--email", kEmail, "--print-token"}, {}, QByteArray(kPassword) + "\n");
    ASSERT_EQ(printed.exitCode, 0) << printed.err;
    // Takes the first line as the token; the next check then requires that nothing else was
    // printed. Had the line break been missing, that check would fail too. The "Signed in as"
    // sentence moves to standard error in this mode.
    const std::string token = printed.out.substr(0, printed.out.find('\n'));
    EXPECT_EQ(printed.out, token + "\n");
    EXPECT_NE(printed.err.find("Signed in as"), std::string::npos);
    // A new process gets the token through VELTRIX_TOKEN, which shows that it works outside the
    // run that printed it.
    const CtlRun who = veltrixctl({"whoami"}, token);
    EXPECT_EQ(who.exitCode, 0) << who.err;
    EXPECT_EQ(who.out, "Asha Rao <owner@demo.test>, Demo Traders (owner)\n");

    // A refused password gives code 1: the command was used correctly and the sign-in failed.
    const CtlRun wrong = veltrixctl({"login", "--email", kEmail}, {}, "not the password\n");
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_EQ(wrong.out, "");
    EXPECT_NE(wrong.err, "");
    EXPECT_EQ(veltrixctl({"login", "--email", kEmail}, {}, "").exitCode, 1); // no password at all
}

TEST_F(VeltrixctlTest, SessionCommandsWithoutASessionOrWithWrongOptions)
{
    const CtlRun who = veltrixctl({"whoami"});
    EXPECT_EQ(who.exitCode, 1);
    EXPECT_EQ(who.err, "You are not signed in. Run 'veltrixctl login --email ADDRESS' first.\n");
    // Signing out without a session is a success, so scripts can call it at any time.
    const CtlRun out = veltrixctl({"logout"});
    EXPECT_EQ(out.exitCode, 0) << out.err;
    EXPECT_EQ(out.out, "Signed out.\n");

    // Besides the plain http address there is one with the wrong path, /v2. Both are repeated with
    // --api-url, once with the value as a separate argument and once after an equals sign, so each
    // spelling has to pass through the same check.
    const QList<QStringList> wrong{
        {"login"},
        {"login", "--email", kEmail, "--api", "http://service.example/api/v1"}, // plain http off this PC
        {"login", "--email", kEmail, "--api", "https://service.example/v2"},
        {"login", "--email", kEmail, "--api-url", "http://service.example/api/v1"},
        {"login", "--email", kEmail, "--api-url=https://service.example/v2"},
        {"whoami", "extra"},
        {"logout", "--force"},
    };
    for (const QStringList &args : wrong) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const CtlRun run = veltrixctl(args, {}, QByteArray(kPassword) + "\n");
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err, "");
    }
    // The password was offered on standard input each time, yet the service heard nothing: wrong
    // options are refused before any request. This also covers whoami and logout without a session
    // at the top.
    EXPECT_TRUE(service->requestCounts().empty());
}

// ---- sync and deliver ----

TEST_F(VeltrixctlTest, SyncCopiesTheOpenCompanyThenFindsItUpToDate)
{
    const CtlRun first = veltrixctl({"sync", "--tally", tallyAddress()}, token());
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.out, companyName + ": synced, " + std::to_string(voucherCount) + " vouchers on the service\n");
    // Not a terminal: one plain line per step.
    EXPECT_NE(first.err.find(companyName + ": Uploading vouchers\n"), std::string::npos) << first.err;
    EXPECT_NE(first.err.find(companyName + ": Synced\n"), std::string::npos) << first.err;
    const std::string id = linkedCompanyId();
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(static_cast<std::int64_t>(service->vouchers(id)["vouchers"].size()), voucherCount);

    // Cleared between the runs, so the count at the end belongs to the second sync alone.
    service->resetRequestCounts();
    const CtlRun again = veltrixctl({"sync", "--tally", tallyAddress()}, token());
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(again.out, companyName + ": up to date, " + std::to_string(voucherCount) + " vouchers on the service\n");
    // A company that is up to date is recognised without uploading a single batch of vouchers.
    EXPECT_EQ(service->requestCounts().count("postVouchers"), 0u);
}

TEST_F(VeltrixctlTest, SyncHonoursTheSettingsAndTheRightToConnect)
{
    veltrix::VeltrixSettings settings;
    settings.host = "127.0.0.1";
    settings.port = tally->port();
    // The company is excluded by its guid, not its name. The --company option below takes a guid
    // too.
    settings.excluded = {companyGuid};
    saveSettings(settings);

    // The saved host and port serve when --tally is not given; the company is left out.
    const CtlRun all = veltrixctl({"sync"}, token());
    // Skipping an excluded company is a normal result when no company was named, so the exit code
    // is 0. Naming that same company is a request that cannot be met, and gives 1.
    EXPECT_EQ(all.exitCode, 0) << all.err;
    EXPECT_EQ(all.out, companyName + ": left out by the settings\nNo company to sync is open in TallyPrime.\n");
    const CtlRun one = veltrixctl({"sync", "--company", QString::fromStdString(companyGuid)}, token());
    EXPECT_EQ(one.exitCode, 1);
    EXPECT_EQ(one.err, "That company is not synced: the settings leave it out.\n");
    // Neither run may link the company on the service, since the settings leave it out.
    EXPECT_EQ(service->requestCounts().count("link"), 0u);

    // The settings still exclude the company, yet the message is about the account: the right to
    // connect is checked before the companies are looked at.
    const CtlRun salesman = veltrixctl({"sync"}, token("salesman@demo.test"));
    EXPECT_EQ(salesman.exitCode, 1);
    EXPECT_EQ(salesman.err, "This account may not connect TallyPrime. Sign in with an owner's or accountant's account.\n");
    const CtlRun nobody = veltrixctl({"deliver"});
    EXPECT_EQ(nobody.exitCode, 1);
    EXPECT_EQ(nobody.err, "You are not signed in. Run 'veltrixctl login --email ADDRESS' first.\n");
    const CtlRun notOpen = veltrixctl({"sync", "--company", "no-such-guid"}, token());
    EXPECT_EQ(notOpen.exitCode, 1);
    EXPECT_EQ(notOpen.err, "That company is not open in Tally. Open it in TallyPrime, then sync.\n");
}

TEST_F(VeltrixctlTest, SyncStopsWhileAnotherConnectorHoldsTheLock)
{
    // The lock has to be in the folder that the runner passes as TMPDIR, or the program would look
    // at another file. cleanPath turns "folder/." into "folder".
    const auto lock = veltrix::createConnectorLock(veltrix::kConnectorLockName, QDir::cleanPath(path(".")).toStdString());
    ASSERT_TRUE(lock->tryAcquire());
    for (const char *command : {"sync", "deliver"}) {
        const CtlRun run = veltrixctl({command, "--tally", tallyAddress()}, token());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, "Another connector on this PC is syncing Tally. Try again when it has finished, or close it.\n");
    }
    // The run has to stop at the lock, before it asks Tally for anything counted under this name.
    EXPECT_EQ(tally->requestCount("KivCompanies"), 0);
    // The same command works as soon as the lock is released, which shows that the lock alone
    // stopped it.
    lock->release();
    EXPECT_EQ(veltrixctl({"sync", "--tally", tallyAddress()}, token()).exitCode, 0);
}

TEST_F(VeltrixctlTest, SyncStopsWhenTheLockFileCannotBeOpened)
{
    const QString lockPath = QDir(QDir::cleanPath(path("."))).filePath(veltrix::kConnectorLockName);
    ASSERT_TRUE(QDir().mkpath(lockPath)); // a folder where the file should be
    for (const char *command : {"sync", "deliver"}) {
        const CtlRun run = veltrixctl({command, "--tally", tallyAddress()}, token());
        EXPECT_EQ(run.exitCode, 1);
        // The message shows the path with the system's own separators, so the expected path is
        // converted as well.
        EXPECT_EQ(run.err, "The lock file " + QDir::toNativeSeparators(lockPath).toStdString()
                               + " cannot be used (it is a folder), so Tally is not synced from this PC until it can be.\n");
    }
    EXPECT_EQ(tally->requestCount("KivCompanies"), 0);
    // Once the folder is gone the lock file can be created, and a sync goes through without any
    // other repair.
    ASSERT_TRUE(QDir(lockPath).removeRecursively());
    EXPECT_EQ(veltrixctl({"sync", "--tally", tallyAddress()}, token()).exitCode, 0);
}

TEST_F(VeltrixctlTest, DeliverSaysWhichOutcomesAreNotKnownYet)
{
    // The first sync links the company and gives it an id on the service. Without that id there is
    // no outbox to put vouchers in.
    ASSERT_EQ(veltrixctl({"sync", "--tally", tallyAddress()}, token()).exitCode, 0);
    const std::string id = linkedCompanyId();
    // The two entries balance, -120 on Cash and 120 on the expense. The type, number and date
    // matter here because the message names the voucher by them.
    const Json altered = {{"voucherType", "Payment"},
                          {"baseType", "Payment"},
                          {"date", "2024-05-15"},
                          {"number", "P/9"},
                          {"narration", "Courier"},
                          {"entries", Json::array({{{"ledger", "Cash"}, {"amount", -120}},
                                                   {{"ledger", "Printing & Stationery"}, {"amount", 120}}})},
                          {"items", Json::array()}};
    Json cancelled = altered;
    cancelled["voucherType"] = "Sales";
    cancelled["baseType"] = "Sales";
    cancelled["number"] = "S/3";
    cancelled["date"] = "2024-06-02";
    // An alteration names the voucher it changes through targetGuid; the cancellation is queued
    // without one.
    service->enqueueOutbox(id, {{"voucher", altered}, {"action", "alter"}, {"targetGuid", "guid-of-p9"}});
    service->enqueueOutbox(id, {{"voucher", cancelled}, {"action", "cancel"}});
    // TallyPrime carries both out, and both answers are lost.
    tally->addFault({.kind = "import", .action = sim::FaultAction::DropAfterApply});
    // An alteration reaches Tally as an import and a cancellation as a request kind of its own, so
    // each needs its own fault.
    tally->addFault({.kind = "cancel", .action = sim::FaultAction::DropAfterApply});

    const CtlRun run = veltrixctl({"deliver", "--tally", tallyAddress()}, token());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, companyName + ": 0 vouchers written into TallyPrime\n");
    // Both vouchers share one sentence, joined by "and" and followed by "they are"; a single
    // voucher gets "it is". Dates are turned round for the reader: 2024-05-15 becomes 15/05/2024.
    const std::string said = companyName
                             + ": Whether Tally took Payment P/9 of 15/05/2024 and Sales S/3 of "
                               "02/06/2024 is not known yet; they are checked at the next attempt.\n";
    // Progress lines come first, so only the end of the output is compared. The size check has to
    // stop the test: if the output were shorter than the sentence, the unsigned subtraction below
    // would wrap round and substr would throw.
    ASSERT_GE(run.err.size(), said.size()) << run.err;
    EXPECT_EQ(run.err.substr(run.err.size() - said.size()), said) << "after the progress lines";
}

// The sync's outbox step meets the same lost answer as deliver: the same
// sentence, and no success.
TEST_F(VeltrixctlTest, SyncSaysWhichOutcomesAreNotKnownYet)
{
    ASSERT_EQ(veltrixctl({"sync", "--tally", tallyAddress()}, token()).exitCode, 0);
    const Json voucher = {{"voucherType", "Payment"},
                          {"baseType", "Payment"},
                          {"date", "2024-05-15"},
                          {"number", "P/9"},
                          {"narration", "Courier"},
                          {"entries", Json::array({{{"ledger", "Cash"}, {"amount", -120}},
                                                   {{"ledger", "Printing & Stationery"}, {"amount", 120}}})},
                          {"items", Json::array()}};
    service->enqueueOutbox(linkedCompanyId(), {{"voucher", voucher}, {"action", "create"}});
    // TallyPrime writes it, and the answer is lost.
    tally->addFault({.kind = "import", .action = sim::FaultAction::DropAfterApply});

    const CtlRun run = veltrixctl({"sync", "--tally", tallyAddress()}, token());
    // The lost answer makes the whole sync fail, so a script cannot take it for a finished one.
    EXPECT_EQ(run.exitCode, 1);
    const std::string said = companyName
                             + ": Whether Tally took Payment P/9 of 15/05/2024 is not known yet; it is "
                               "checked at the next attempt.\n";
    ASSERT_GE(run.err.size(), said.size()) << run.err;
    EXPECT_EQ(run.err.substr(run.err.size() - said.size()), said) << "after the progress lines";
}

// TallyPrime took the voucher and only the report to the service failed: the
// user hears that TallyPrime has it and that the service is told at the next
// attempt (a 401 named as the session's end), never that the outcome is
// unknown. The next delivery tells the service without writing it again.
TEST_F(VeltrixctlTest, DeliverSaysTallyHasWhatTheServiceWasNotTold)
{
    ASSERT_EQ(veltrixctl({"sync", "--tally", tallyAddress()}, token()).exitCode, 0);
    const std::string id = linkedCompanyId();
    struct Row {
        svc::FaultKind kind;
        std::string said;
    };
    const Row rows[] = {
        {svc::FaultKind::Http500,
         ": Tally has Payment P/9 of 15/05/2024, but the service has not been told yet; it is told at the next attempt.\n"},
        {svc::FaultKind::Http401, ": Tally has Payment P/9 of 15/05/2024, but your session has ended, so the service has "
                                  "not been told yet; sign in again and it is told at the next attempt.\n"},
    };
    // With no time to wait, the second delivery can claim the voucher at once, although the first
    // run claimed it and could not report back.
    service->setClaimTimeout(std::chrono::milliseconds(0));
    std::int64_t imports = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.said);
        Json voucher = {{"voucherType", "Payment"},
                        {"baseType", "Payment"},
                        {"date", "2024-05-15"},
                        {"number", "P/9"},
                        {"narration", "Courier"},
                        {"entries", Json::array({{{"ledger", "Cash"}, {"amount", -120}},
                                                 {{"ledger", "Printing & Stationery"}, {"amount", 120}}})},
                        {"items", Json::array()}};
        const Json queued = service->enqueueOutbox(id, {{"voucher", voucher}, {"action", "create"}});
        // The fault hits the report to the service, after Tally has taken the voucher. It is no
        // longer in force at the second delivery below, which succeeds.
        service->armFault({.endpoint = "reportOutbox", .kind = row.kind});

        const CtlRun run = veltrixctl({"deliver", "--tally", tallyAddress()}, token());
        EXPECT_EQ(run.exitCode, 1);
        // rfind with position 0 can match only at the start, so this tests what the output begins
        // with. The voucher counts as written although the run failed.
        EXPECT_EQ(run.out.rfind(companyName + ": 1 voucher written into TallyPrime", 0), 0u) << run.out;
        const std::string said = companyName + row.said;
        ASSERT_GE(run.err.size(), said.size()) << run.err;
        EXPECT_EQ(run.err.substr(run.err.size() - said.size()), said);
        EXPECT_EQ(tally->requestCount("import"), ++imports);

        const CtlRun again = veltrixctl({"deliver", "--tally", tallyAddress()}, token());
        EXPECT_EQ(again.exitCode, 0) << again.err;
        // The count must not move: the second delivery passes on the result already known instead
        // of importing again.
        EXPECT_EQ(tally->requestCount("import"), imports) << "written twice";
        // On the second row the outbox also holds the voucher from the first, so the one queued in
        // this round is picked out by its id.
        for (const auto &held : service->outboxRows(id)) {
            if (held["id"] == queued["id"]) {
                EXPECT_EQ(held["status"], "posted") << held.dump();
            }
        }
    }
}

TEST_F(VeltrixctlTest, DeliverWritesTheOutboxIntoTallyOnce)
{
    ASSERT_EQ(veltrixctl({"sync", "--tally", tallyAddress()}, token()).exitCode, 0);
    const std::string id = linkedCompanyId();
    // One whole and one fractional amount, each booked as a balanced pair, such as -410.5 and
    // 410.5.
    for (const double amount : {250.0, 410.5}) {
        Json voucher = {{"voucherType", "Payment"},
                        {"baseType", "Payment"},
                        {"date", "2024-05-15"},
                        {"narration", "Courier"},
                        {"entries", Json::array({{{"ledger", "Cash"}, {"amount", -amount}},
                                                 {{"ledger", "Printing & Stationery"}, {"amount", amount}}})},
                        {"items", Json::array()}};
        service->enqueueOutbox(id, {{"voucher", voucher}, {"action", "create"}});
    }

    const CtlRun run = veltrixctl({"deliver", "--tally", tallyAddress()}, token());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // A delivery that wrote something ends with a sync, which brings the two new vouchers to the
    // service: 240 there before would make 242 now.
    EXPECT_EQ(run.out, companyName + ": 2 vouchers written into TallyPrime; synced, " + std::to_string(voucherCount + 2)
                           + " vouchers on the service\n");
    EXPECT_EQ(tally->requestCount("import"), 2);
    for (const auto &row : service->outboxRows(id))
        EXPECT_EQ(row["status"], "posted") << row.dump();

    const CtlRun again = veltrixctl({"deliver", "--tally", tallyAddress()}, token());
    EXPECT_EQ(again.exitCode, 0) << again.err;
    // With nothing left to deliver there is no "synced" part in the line, and the import count
    // below stays at 2.
    EXPECT_EQ(again.out, companyName + ": 0 vouchers written into TallyPrime\n");
    EXPECT_EQ(tally->requestCount("import"), 2);
}

TEST_F(VeltrixctlTest, EveryCommandHasHelp)
{
    for (const char *command : {"probe", "parse", "export", "login", "logout", "whoami", "sync", "deliver"}) {
        SCOPED_TRACE(command);
        const CtlRun run = veltrixctl({command, "--help"});
        EXPECT_EQ(run.exitCode, 0);
        // The usage line has to come first on standard output and name the command that was asked
        // about.
        EXPECT_EQ(run.out.rfind(std::string("Usage: veltrixctl ") + command, 0), 0u) << run.out;
    }
}

} // namespace

TEST_F(VeltrixctlTest, DiagnosticsTellWhatTheyCanWithoutSecrets)
{
    // Signs in for real, so the secret searched for below is a token the service itself issued to
    // the program.
    const CtlRun login = veltrixctl({"login", "--email", kEmail, "--print-token"}, {}, QByteArray(kPassword) + "\n");
    ASSERT_EQ(login.exitCode, 0) << login.err;
    const std::string token = login.out.substr(0, login.out.find('\n'));
    ASSERT_EQ(veltrixctl({"sync", "--tally", tallyAddress()}, token).exitCode, 0);
    // Saved after the sync, so the report has a linked company to list as well as settings that
    // differ from a plain setup. The paused flag is what "Paused: yes" below comes from.
    veltrix::VeltrixSettings settings;
    settings.host = "127.0.0.1";
    settings.port = tally->port();
    settings.paused = true;
    saveSettings(settings);

    const CtlRun run = veltrixctl({"diagnostics"}, token);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The bare "@" goes further than the owner's address: no e-mail address of any kind may appear
    // in the report.
    for (const std::string &secret : {token, std::string(kPassword), std::string(kEmail), std::string("@")})
        EXPECT_EQ(run.out.find(secret), std::string::npos) << secret << "\n" << run.out;
    for (const std::string &expected :
         {std::string("Program: Veltrix "), std::string("\nOS: "),
          "Tally: 127.0.0.1:" + std::to_string(tally->port()) + ", not checked\n", std::string("Paused: yes\n"),
          "- " + companyName + " [" + companyGuid + "], not open in Tally\n",
          std::to_string(voucherCount) + " vouchers", std::string("Activity: no events in this process")}) {
        EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
    }

    // Being signed out does not make the command fail. The error becomes a line of the report on
    // standard output, so the rest can still be read.
    const CtlRun signedOut = veltrixctl({"diagnostics"});
    EXPECT_EQ(signedOut.exitCode, 0) << signedOut.err;
    EXPECT_NE(signedOut.out.find("Error: The service's companies could not be read: You are not signed in."), std::string::npos)
        << signedOut.out;
}
