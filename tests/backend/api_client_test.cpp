/*
 * Runs an API client against small servers on this machine and checks both what goes over the wire
 * and which exception comes back. A scripted loopback server covers ordinary requests and the
 * table of failures, where each row sets up a server or port, makes one call and compares message,
 * offline flag and code. Two hand-written socket helpers provide what a well-behaved server does
 * not: a connect that never completes, and a connection closed without an answer. The latter
 * counts requests on its own thread, which is how the tests tell a request sent once from one sent
 * again.
 */
#include "core/api_client.h"
#include "core/api_exception.h"
#include "core/token_store.h"
#include "support/await_task.h"
#include "support/loopback_server.h"

#include <gtest/gtest.h>

#include <QCoroNetworkReply>
#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace veltrix;
using namespace veltrix::test;
using namespace std::chrono_literals;

namespace {

// Short enough for the hanging rows, long enough for a loaded machine on loopback.
const ApiTimeouts kFast{300ms, 300ms};
// For tests that expect an answer.
const ApiTimeouts kRoomy{5s, 5s};

// Runs the task to its end and hands back the ApiException it threw. Any other outcome marks the
// test as failed without stopping it, so the caller goes on with a placeholder exception.
template <typename T>
ApiException failureOf(QCoro::Task<T> task)
{
    try {
        runTask(std::move(task));
    } catch (const ApiException &e) {
        return e;
    } catch (const std::exception &e) {
        ADD_FAILURE() << "not an ApiException: " << e.what();
        return ApiException("wrong type");
    }
    ADD_FAILURE() << "the call succeeded";
    return ApiException("no failure");
}

// A listener whose accept queue is full: further connects hang in SYN_SENT, so
// a client sees a connect that never completes (without leaving this machine).
class FullBacklogListener {
public:
    FullBacklogListener()
    {
        // The address leaves the port at 0, so the system picks a free one. getsockname() then
        // writes it into the same address, which the connects below use.
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(m_listen, 0);
        socklen_t length = sizeof address;
        ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        // How many connections fit into the queue is left to the system, so it is found by trying.
        // Each connect gets 50 ms to become writable; a poll result of 0 means it is still
        // pending, so the next client will hang as well.
        for (int i = 0; i < 8; ++i) {
            const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            // Stored before connecting, so the destructor also closes the one that hangs. The
            // fillers stay open for the life of the object, and nothing accepts them, which keeps
            // the queue full.
            m_fillers.push_back(filler);
            ::connect(filler, reinterpret_cast<sockaddr *>(&address), sizeof address);
            pollfd waiting{filler, POLLOUT, 0};
            if (::poll(&waiting, 1, 50) == 0)
                break; // this one hangs: the queue is full
        }
    }
    ~FullBacklogListener()
    {
        for (const int fd : m_fillers)
            ::close(fd);
        ::close(m_listen);
    }
    int port() const { return m_port; }

private:
    int m_listen = -1;
    int m_port = 0;
    std::vector<int> m_fillers;
};

// Reads each request in full, counts it and closes the connection without a
// word: the moment at which a client sends a request again if it can. With
// `answerFirst` it answers the first request of every connection (keeping the
// connection open) and closes only after the second: a kept-alive connection
// that the server dropped, found out only once the next request went out.
class ClosingServer {
public:
    explicit ClosingServer(bool answerFirst = false) : m_answerFirst(answerFirst)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(m_listen, 8);
        socklen_t length = sizeof address;
        ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        // Started last, once the listening socket and port are set, because run() uses the socket
        // at once.
        m_thread = std::thread([this] { run(); });
    }
    ~ClosingServer()
    {
        // The thread sees the flag after at most 20 ms while it waits for a connection, or once a
        // read in progress ends. The socket is closed only after the join, so the thread never
        // polls a closed descriptor.
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }
    QUrl apiBaseUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/api/v1").arg(m_port)); }
    int port() const { return m_port; }
    int count() const { return m_count; }
    int posts() const { return m_posts; }
    // The request line of the last request, "GET /api/v1/me HTTP/1.1".
    std::string lastRequestLine() const
    {
        // The server thread writes this string while a test may read it, so the copy is made under
        // the lock.
        std::lock_guard lock(m_mutex);
        return m_lastRequestLine;
    }

private:
    // One whole request from the connection, or "" when it closed or went quiet.
    static std::string readRequest(int connection)
    {
        std::string received;
        char buffer[4096];
        // Stays npos until the blank line after the headers has arrived; from then on it is the
        // full size of the request in bytes.
        std::size_t needed = std::string::npos;
        while (true) {
            pollfd readable{connection, POLLIN, 0};
            // Two seconds of silence count as the end, so an idle kept-alive connection cannot
            // hold the thread for good.
            if (::poll(&readable, 1, 2000) <= 0)
                return {};
            const ssize_t n = ::read(connection, buffer, sizeof buffer);
            if (n <= 0)
                return {};
            received.append(buffer, static_cast<std::size_t>(n));
            const auto end = received.find("\r\n\r\n");
            // A request can arrive in several pieces, so the size is worked out once, when the
            // headers are complete. With the blank line found at 150 and a Content-Length of 2,
            // the request is whole at 150 + 4 + 2 = 156 bytes.
            if (end != std::string::npos && needed == std::string::npos) {
                std::size_t length = 0;
                const auto at = received.find("Content-Length: ");
                // A match beyond the headers would be body text and is ignored. Without the header
                // the length stays 0 and the request ends at the blank line. The 16 below is the
                // length of "Content-Length: ".
                if (at != std::string::npos && at < end)
                    length = std::stoul(received.substr(at + 16));
                needed = end + 4 + length;
            }
            if (needed != std::string::npos && received.size() >= needed)
                return received;
        }
    }

    // Called before the connection is answered or closed, so by the time a client sees either, its
    // request is in the counters and a test can read them without waiting.
    void counted(const std::string &request)
    {
        {
            std::lock_guard lock(m_mutex);
            m_lastRequestLine = request.substr(0, request.find("\r\n"));
        }
        ++m_count;
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the request line begins with POST.
        if (request.rfind("POST ", 0) == 0)
            ++m_posts;
    }

    void run()
    {
        // A limit on the thread's life, in case a test hangs before it reaches the destructor.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!m_stop && std::chrono::steady_clock::now() < deadline) {
            pollfd waiting{m_listen, POLLIN, 0};
            // The short wait brings the loop back to look at m_stop even when nobody connects.
            if (::poll(&waiting, 1, 20) <= 0)
                continue;
            const int connection = ::accept(m_listen, nullptr, nullptr);
            if (connection < 0)
                continue;
            std::string request = readRequest(connection);
            if (!request.empty() && m_answerFirst) {
                counted(request);
                // HTTP/1.1 without a "Connection: close" header leaves the connection open for the
                // client's next request.
                const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                           "Content-Length: 2\r\n\r\n[]";
                // If the answer could not be written, the request is cleared, because it was
                // counted above and would otherwise be counted a second time below.
                if (::write(connection, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size()))
                    request.clear();
                else
                    request = readRequest(connection);
            }
            // This is the first request in plain mode and the second with m_answerFirst. It is
            // empty when the client closed the connection or sent nothing more.
            if (!request.empty())
                counted(request);
            ::close(connection);
        }
    }

    bool m_answerFirst;
    int m_listen = -1;
    int m_port = 0;
    // The flag and the counters are shared between the test's thread and the server's, so they are
    // atomic; only the string needs the mutex.
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_count{0};
    std::atomic<int> m_posts{0};
    mutable std::mutex m_mutex;
    std::string m_lastRequestLine;
    std::thread m_thread;
};

class ApiClientTest : public ::testing::Test {
protected:
    LoopbackServer server;
    MemoryTokenStore tokens;
    // Declared after the server and the token store because it is built from both, and so it is
    // destroyed before them.
    std::unique_ptr<ApiClient> client = std::make_unique<ApiClient>(tokens, server.apiBaseUrl(), kRoomy);
};

} // namespace

TEST_F(ApiClientTest, SendsTheStoredTokenReadAfreshForEveryRequest)
{
    runTask(tokens.write("first.token.value"));
    runTask(client->get("/auth/me"));
    EXPECT_EQ(server.lastRequest().header("authorization"), "Bearer first.token.value");

    // A client that had kept the first token would send it again here.
    runTask(tokens.write("second.token.value"));
    runTask(client->get("/auth/me"));
    EXPECT_EQ(server.lastRequest().header("authorization"), "Bearer second.token.value");
}

TEST_F(ApiClientTest, WithoutATokenTheRequestHasNoAuthorizationHeaderAtAll)
{
    runTask(client->get("/auth/me"));
    EXPECT_FALSE(server.lastRequest().hasHeader("authorization"));

    // A token that was written and then cleared must leave no trace, not even a header with an
    // empty value.
    runTask(tokens.write("t.t.t"));
    runTask(tokens.clear());
    runTask(client->post("/auth/login"));
    EXPECT_FALSE(server.lastRequest().hasHeader("authorization"));
}

TEST_F(ApiClientTest, AFailingTokenStoreFailsTheRequestWithItsSentence)
{
    tokens.setFailing(true);
    const ApiException e = failureOf(client->get("/auth/me"));
    EXPECT_NE(e.message().find("secure credential store"), std::string::npos);
    // A broken store is not a network problem, so the failure must not count as offline. The
    // request count of 0 shows that nothing was sent without the token.
    EXPECT_FALSE(e.offline());
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(ApiClientTest, SendsJsonBodiesInKeyOrderAndDecodesTheAnswer)
{
    server.answer(200, R"({"id":"c1","n":[1,2]})");
    // The ordered type keeps keys as they were inserted. The plain json type would sort them and
    // put "alpha" before "zeta".
    nlohmann::ordered_json body;
    body["zeta"] = 1;
    body["alpha"] = "ä";
    const auto answer = runTask(client->post("/tally/companies", body));

    const auto request = server.lastRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/v1/tally/companies");
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_EQ(request.body, R"({"zeta":1,"alpha":"ä"})");
    EXPECT_EQ(answer["id"], "c1");
    EXPECT_EQ(answer["n"].size(), 2u);
}

TEST_F(ApiClientTest, APostWithoutBodySendsNothingAndNoContentType)
{
    server.answer(200, "[]");
    // nullopt means no body at all, as opposed to an empty JSON object. The list shape has to be
    // named because a list is refused where an object is expected.
    runTask(client->post("/tally/companies/c1/outbox/claim", std::nullopt, JsonShape::Array));
    const auto request = server.lastRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.body, "");
    EXPECT_EQ(request.header("content-length"), "0");
    EXPECT_FALSE(request.hasHeader("content-type"));
}

TEST_F(ApiClientTest, PutAndDeleteUseTheirMethodsAndIgnoreAnEmptyAnswer)
{
    // An empty answer is fine for PUT and DELETE, whereas a GET that expects an object fails on
    // one, as the failure table checks.
    server.answer(204, "", "text/plain");
    nlohmann::ordered_json body;
    body["ledgers"] = nlohmann::ordered_json::array();
    runTask(client->put("/tally/companies/c1/masters", body));
    EXPECT_EQ(server.lastRequest().method, "PUT");
    EXPECT_EQ(server.lastRequest().body, R"({"ledgers":[]})");

    runTask(client->del("/tally/companies/c1"));
    EXPECT_EQ(server.lastRequest().method, "DELETE");
    EXPECT_EQ(server.lastRequest().target, "/api/v1/tally/companies/c1");
}

TEST_F(ApiClientTest, QueryValuesAreEncodedSoTheyCannotAddParameters)
{
    server.answer(200, "[]");
    // Sent as it stands, the value would end at "&" and add a parameter x. Encoded, "&" becomes
    // %26, "=" becomes %3D, the space %20 and "ü" its two UTF-8 bytes %C3%BC.
    runTask(client->get("/tally/companies/c1/outbox", {{"status", "un sent&x=1/ü"}}, JsonShape::Array));
    EXPECT_EQ(server.lastRequest().path, "/api/v1/tally/companies/c1/outbox");
    EXPECT_EQ(server.lastRequest().query, "status=un%20sent%26x%3D1%2F%C3%BC");
}

TEST_F(ApiClientTest, AnIdBecomesOneEncodedPathSegmentOnTheWire)
{
    // The ids try to climb out of the path, start a query or fragment, or pass as already encoded:
    // "%2e%2e" must come back as those six characters and not as "..".
    for (const std::string id : {"../../auth/me", "a/b?c#d", "%2e%2e", "x.y", "ü", ".a."}) {
        runTask(client->del("/tally/companies/" + pathSegment(id) + "/end"));
        const std::string path = server.lastRequest().path;
        SCOPED_TRACE(id + " -> " + path);
        EXPECT_EQ(path.rfind("/api/v1/tally/companies/", 0), 0u);
        // The prefix is 24 characters long and "/end" is 4. For "x.y" the path has 31, which
        // leaves 31 - 24 - 4 = 3 for the segment.
        const std::string segment = path.substr(24, path.size() - 24 - 4);
        EXPECT_EQ(segment.find_first_of("/?#"), std::string::npos);
        EXPECT_EQ(QUrl::fromPercentEncoding(QByteArray::fromStdString(segment)).toStdString(), id);
        EXPECT_EQ(path.substr(path.size() - 4), "/end");
    }
}

TEST(ApiClientBaseUrl, RefusesToSendTheTokenInTheClear)
{
    MemoryTokenStore tokens("a.b.c");
    // Plain http is refused for this host, while the other tests use it freely with 127.0.0.1.
    EXPECT_THROW(ApiClient(tokens, QUrl(QStringLiteral("http://billing.example.com/api/v1"))), ApiException);
    EXPECT_NO_THROW(ApiClient(tokens, QUrl(QStringLiteral("https://billing.example.com/api/v1"))));
}

TEST(PathSegment, RefusesIdsThatCannotBeOneSegment)
{
    // Ids of nothing but dots are refused along with the empty one, while ".a." above is accepted.
    for (const std::string id : {"", ".", "..", "..."})
        EXPECT_THROW(pathSegment(id), ApiException) << '"' << id << '"';
    EXPECT_EQ(pathSegment("A-z_0~9"), "A-z_0~9");
}

// ---- Failures, end to end ----

enum class Call { GetObject, GetList, Post };

struct FailureRow {
    const char *name;
    // Left empty in the rows whose client never reaches the server.
    std::function<void(LoopbackServer &)> arrange;
    Call call;
    std::string message; // exact, or a prefix when it ends in "..."
    bool offline = false;
    // Text even when the server sent a number: 42 is expected as "42".
    std::optional<std::string> code;
    enum class Target { Server, RefusedPort, HangingConnect } target = Target::Server;

    // GoogleTest finds this by argument lookup and prints the row's name in its reports.
    friend void PrintTo(const FailureRow &row, std::ostream *out) { *out << row.name; }
};

class ApiClientFailures : public ::testing::TestWithParam<FailureRow> { };

TEST_P(ApiClientFailures, MapToTheUserMessage)
{
    const FailureRow &row = GetParam();
    LoopbackServer server;
    MemoryTokenStore tokens("a.b.c");
    // Built only for the row that needs it. It stands before the client, so the full queue
    // outlasts the client that hangs on it.
    std::optional<FullBacklogListener> hanging;
    QUrl base = server.apiBaseUrl();
    if (row.target == FailureRow::Target::RefusedPort) {
        base.setPort(refusedPort());
    } else if (row.target == FailureRow::Target::HangingConnect) {
        hanging.emplace();
        base.setPort(hanging->port());
    }
    // Calling an empty std::function would throw, so rows without a setup skip it.
    if (row.arrange)
        row.arrange(server);
    ApiClient client(tokens, base, kFast);

    ApiException e("none");
    switch (row.call) {
    case Call::GetObject:
        e = failureOf(client.get("/auth/me"));
        break;
    case Call::GetList:
        e = failureOf(client.get("/tally/companies", {}, JsonShape::Array));
        break;
    case Call::Post: {
        nlohmann::ordered_json body;
        body["email"] = "a@b.c";
        e = failureOf(client.post("/auth/login", body));
        break;
    }
    }

    // A message ending in "..." is compared only up to the dots, so the rest of the text may vary.
    // The size check keeps the subtraction from wrapping around on short messages.
    if (row.message.size() > 3 && row.message.substr(row.message.size() - 3) == "...")
        EXPECT_EQ(e.message().rfind(row.message.substr(0, row.message.size() - 3), 0), 0u) << e.message();
    else
        EXPECT_EQ(e.message(), row.message);
    EXPECT_EQ(e.offline(), row.offline);
    EXPECT_EQ(e.code(), row.code);
    EXPECT_EQ(e.message().find("127.0.0.1"), std::string::npos) << "no address in a message";
}

namespace {

const std::string kOffline = "Cannot reach the server. Check your internet connection.";
// The trailing dots make this a prefix; the two constants have to stand above the table, which
// copies them while it is being initialised.
const std::string kUnexpected = "Something went wrong (...";

// The lambda captures by value because it runs long after these arguments are gone.
std::function<void(LoopbackServer &)> answering(int status, std::string body, std::string type = "application/json")
{
    return [=](LoopbackServer &server) { server.answer(status, body, type); };
}

// Fields left out keep their defaults: not offline, no code, the real server. The row with an
// empty message therefore also expects its code "X" to be dropped, and the 401 rows show that a
// message from the server wins over the built-in one.
const FailureRow kFailureRows[] =
    {
        {"RefusedPort", {}, Call::GetObject, kOffline, true, {}, FailureRow::Target::RefusedPort},
        {"ConnectHangs", {}, Call::Post, kOffline, true, {}, FailureRow::Target::HangingConnect},
        {"AnswerHangs",
         [](LoopbackServer &s) { s.setHandler([](const RecordedRequest &) { return CannedResponse{.hang = true}; }); },
         Call::GetObject, "The server took too long to answer. Please try again."},
        {"Status401WithoutBody", answering(401, "", "text/plain"), Call::GetObject,
         "Your session has expired. Please sign in again."},
        {"Status401WithBody", answering(401, R"({"error":{"message":"Wrong e-mail or password."}})"), Call::Post,
         "Wrong e-mail or password."},
        {"Status422ListMessageAndCode",
         answering(422, R"({"error":{"message":["Name is required.","Date is wrong."],"code":"VALIDATION"}})"),
         Call::Post, "Name is required.", false, "VALIDATION"},
        {"Status409NumericCode", answering(409, R"({"error":{"message":"Already linked.","code":42}})"), Call::Post,
         "Already linked.", false, "42"},
        {"Status422EmptyMessage", answering(422, R"({"error":{"message":"","code":"X"}})"), Call::Post,
         "The server could not accept that request (error 422)."},
        {"Status422EmptyList", answering(422, R"({"error":{"message":[]}})"), Call::Post,
         "The server could not accept that request (error 422)."},
        {"Status400ErrorNotAnObject", answering(400, R"({"error":"bad"})"), Call::Post,
         "The server could not accept that request (error 400)."},
        {"Status503Html", answering(503, "<html><body>Service Unavailable</body></html>", "text/html"), Call::GetObject,
         "The server had a problem (error 503). Please try again in a moment."},
        {"Status404", answering(404, "Not Found", "text/plain"), Call::GetObject,
         "That could not be found. It may have been deleted."},
        {"RedirectIsNotFollowed",
         [](LoopbackServer &s) {
    s.setHandler([](const RecordedRequest &) { return CannedResponse{302, "", "text/plain"}; });
         },
         Call::GetObject, "The server could not accept that request (error 302)."},
        {"ObjectWhereAListIsExpected", answering(200, R"({"companies":[]})"), Call::GetList, kUnexpected},
        {"ListWhereAnObjectIsExpected", answering(200, "[]"), Call::GetObject, kUnexpected},
        {"EmptyAnswerWhereAnObjectIsExpected", answering(200, "", "text/plain"), Call::GetObject, kUnexpected},
        {"AnswerIsNotJson", answering(200, "<html>", "text/html"), Call::GetObject, "The server's answer could not be read."},
};

} // namespace

// The row's name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Table, ApiClientFailures, ::testing::ValuesIn(kFailureRows),
                         [](const auto &row) { return std::string(row.param.name); });

// ---- Requests that must not happen twice ----

TEST(ApiClientOnce, PlainQtPostIsSentAgainWhenTheConnectionClosesWithoutAnswer)
{
    // The behaviour guarded against: without the one-shot body Qt repeats the POST.
    ClosingServer server;
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(server.apiBaseUrl().toString() + QStringLiteral("/tally/companies/c1/outbox/claim")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply *reply = network.post(request, QByteArrayLiteral("{}"));
    QCoro::waitFor(qCoro(reply).waitForFinished(std::chrono::seconds(10)));
    reply->deleteLater();
    // At least two, since the number of repeats is Qt's own choice. Should Qt stop repeating, this
    // fails and shows that the tests below no longer guard against anything.
    EXPECT_GE(server.count(), 2);
}

// Offices reach the internet through a proxy: the one the system names (here
// through the environment, as on a Linux desktop) carries the requests.
TEST(ApiClientProxy, RequestsGoThroughTheSystemsProxy)
{
    ClosingServer proxy;
    // A null array means the variable was not set, which differs from set but empty; the restoring
    // code below relies on that.
    const QByteArray saved = qgetenv("https_proxy");
    const QByteArray savedNoProxy = qgetenv("no_proxy");
    qputenv("https_proxy", QByteArray("http://127.0.0.1:") + QByteArray::number(proxy.port()));
    // An exception list from the surrounding environment could otherwise make the request bypass
    // the proxy.
    qunsetenv("no_proxy");
    MemoryTokenStore tokens("a.b.c");
    ApiClient client(tokens, QUrl(QStringLiteral("https://billing.example.test/api/v1")), ApiTimeouts{2s, 2s});
    // The proxy closes the connection after reading the CONNECT request, so the call is bound to
    // fail; what counts is the line the proxy saw.
    const ApiException e = failureOf(client.get("/me"));
    saved.isNull() ? qunsetenv("https_proxy") : qputenv("https_proxy", saved);
    if (!savedNoProxy.isNull())
        qputenv("no_proxy", savedNoProxy);

    // Through the proxy's tunnel, so the token never reached the proxy in the clear.
    EXPECT_EQ(proxy.lastRequestLine(), "CONNECT billing.example.test:443 HTTP/1.1");
    EXPECT_FALSE(e.message().empty());
}

TEST(ApiClientOnce, APostIsNeverRepeatedByTheTransport)
{
    // A POST with a body and one without are both checked, since either could be sent again.
    for (const bool withBody : {true, false}) {
        SCOPED_TRACE(withBody ? "with a body" : "without a body");
        ClosingServer server;
        MemoryTokenStore tokens("a.b.c");
        ApiClient client(tokens, server.apiBaseUrl(), ApiTimeouts{2s, 2s});
        std::optional<nlohmann::ordered_json> body;
        if (withBody)
            body = nlohmann::ordered_json{{"vouchers", nlohmann::ordered_json::array()}};
        const ApiException e = failureOf(client.post("/tally/companies/c1/outbox/claim", body, JsonShape::Array));
        EXPECT_EQ(server.count(), 1);
        EXPECT_EQ(e.message(), "The connection to the server was lost before it answered, so the request was not "
                               "sent a second time. Please try again in a moment.");
        // The server was reached and may have acted on the request, so this must not be reported
        // as being offline.
        EXPECT_FALSE(e.offline());
    }
}

TEST(ApiClientOnce, APostOnAKeptConnectionThatDiedIsNotSentAgainOnANewOne)
{
    // The first call leaves a kept-alive connection; the server drops it once
    // the POST has arrived. A transport that retried on a fresh connection
    // would get the POST answered there, and the service would have it twice.
    for (const bool withBody : {true, false}) {
        SCOPED_TRACE(withBody ? "with a body" : "without a body");
        ClosingServer server(/*answerFirst=*/true);
        MemoryTokenStore tokens("a.b.c");
        ApiClient client(tokens, server.apiBaseUrl(), ApiTimeouts{2s, 2s});
        // Opens the connection and gets it answered, so that the POST can go out on a kept-alive
        // one.
        runTask(client.get("/tally/companies", {}, JsonShape::Array));
        std::optional<nlohmann::ordered_json> body;
        if (withBody)
            body = nlohmann::ordered_json{{"vouchers", nlohmann::ordered_json::array()}};
        const ApiException e = failureOf(client.post("/tally/companies/c1/outbox/claim", body, JsonShape::Array));
        // Only POSTs are counted here, because the GET before it is in count() too.
        EXPECT_EQ(server.posts(), 1);
        EXPECT_EQ(e.message(), "The connection to the server was lost before it answered, so the request was not "
                               "sent a second time. Please try again in a moment.");
        EXPECT_FALSE(e.offline());
    }
}

TEST(ApiClientOnce, AGetOnAKeptConnectionThatDiedIsRepeated)
{
    // Reading is safe to repeat: a closed kept-alive connection costs no failure.
    ClosingServer server(/*answerFirst=*/true);
    MemoryTokenStore tokens("a.b.c");
    ApiClient client(tokens, server.apiBaseUrl(), ApiTimeouts{2s, 2s});
    runTask(client.get("/tally/companies", {}, JsonShape::Array));
    EXPECT_EQ(runTask(client.get("/tally/companies", {}, JsonShape::Array)), nlohmann::json::array());
    // The first GET is answered, the second arrives on the same connection and is dropped, and its
    // repeat is answered on a new connection: three requests for two calls.
    EXPECT_EQ(server.count(), 3);
}
